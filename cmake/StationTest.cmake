# station_add_test(<name> [SIM_BACKENDS] SOURCES ... LIBS ...): one GoogleTest program, its cases
# registered with CTest. SIM_BACKENDS links the simulator's platform backends and a main that
# registers them before the tests run, so tests reach simulated drives by "sim:" paths as the
# tools do. Either main gives the program machine-wide semaphores of its own.
#
# STATION_TEST_COMPILE_OPTIONS go to the test program's own sources only: the work of a test lies
# in the libraries it calls, while its sources (GoogleTest's templates over tables of cases) take
# most of a build's compile time. With STATION_TESTS off the program is built only on request.
#
# PROCESSORS n: each of the program's cases keeps n threads busy at once (a station of sixteen
# ports), so CTest counts it as n of its parallel jobs and a loaded machine does not run several
# such cases beside each other and everything else.
function(station_add_test name)
  cmake_parse_arguments(TEST "" "PROCESSORS" "" ${ARGN})
  station_test_program(${name} station_gtest_main sim_backends_gtest_main ${TEST_UNPARSED_ARGUMENTS})
  if(NOT TEST_PROCESSORS)
    set(TEST_PROCESSORS 1)
  endif()
  if(STATION_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 PROCESSORS ${TEST_PROCESSORS})
  endif()
endfunction()

# station_add_gui_test(<name> [SIM_BACKENDS] SOURCES ... LIBS ...): a GoogleTest program that
# drives real windows. Its main starts the window toolkit before the tests (and, with
# SIM_BACKENDS, registers the simulator's backends); CTest runs the whole program as one test on
# a virtual display of its own (xvfb-run -a), one such display at a time. Under the sanitizers the
# leak checker is told about the toolkit's own allocations that live until the process ends.
function(station_add_gui_test name)
  station_test_program(${name} station_gui_gtest_main station_gui_sim_gtest_main ${ARGN})
  if(STATION_TESTS)
    station_add_xvfb_test(${name} $<TARGET_FILE:${name}>)
  endif()
endfunction()

# The program of a test: built with everything else only when STATION_TESTS is on, linked to
# `main` or, with SIM_BACKENDS, to `sim_main`.
function(station_test_program name main sim_main)
  cmake_parse_arguments(ARG "SIM_BACKENDS" "" "SOURCES;LIBS" ${ARGN})
  if(STATION_TESTS)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  if(ARG_SIM_BACKENDS)
    set(main ${sim_main})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock ${main})
  target_compile_options(${name} PRIVATE ${STATION_TEST_COMPILE_OPTIONS})
  # With STATION_UNITY_TESTS the program's sources are compiled eight at a time as one unit, which
  # parses GoogleTest and the headers once per eight files; the names in the files' anonymous
  # namespaces must then differ within a program.
  # The setting is the program's own either way: the libraries' (STATION_UNITY_LIBS) does not
  # reach it.
  if(STATION_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# station_add_xvfb_test(<test name> <command> [args...]): a CTest test run under xvfb-run -a.
function(station_add_xvfb_test name)
  add_test(NAME ${name}
           COMMAND xvfb-run -a -s "-screen 0 1600x1200x24" ${ARGN})
  set(environment "NO_AT_BRIDGE=1" "GTK_THEME=Adwaita")
  if(STATION_SANITIZE)
    list(APPEND environment
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/station/ui/window/tests/toolkit_leaks.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb
                       ENVIRONMENT "${environment}")
endfunction()
