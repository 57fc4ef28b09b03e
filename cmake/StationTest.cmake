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
#
# Where STATION_TEST_GROUP_SIZE is above 1, a process runs that many cases of one suite (see
# station_add_test_groups), except in programs whose cases each produce drives for seconds
# (ONE_CASE_A_PROCESS, and every program with PROCESSORS above 1): there the start of a process
# costs little beside the case, and a case a test keeps them spread over the cores.
function(station_add_test name)
  cmake_parse_arguments(TEST "ONE_CASE_A_PROCESS" "PROCESSORS" "" ${ARGN})
  station_test_program(${name} station_gtest_main sim_backends_gtest_main ${TEST_UNPARSED_ARGUMENTS})
  if(NOT TEST_PROCESSORS)
    set(TEST_PROCESSORS 1)
  endif()
  if(STATION_TEST_GROUP_SIZE GREATER 1 AND NOT TEST_ONE_CASE_A_PROCESS AND TEST_PROCESSORS EQUAL 1)
    station_add_test_groups(${name} ${STATION_TEST_GROUP_SIZE})
  else()
    # A case that produces drives for seconds starts before the quick ones (CTest runs the costly
    # first when it has no times of an earlier run), so that none of them is left for the end.
    set(cost 0)
    if(TEST_ONE_CASE_A_PROCESS OR TEST_PROCESSORS GREATER 1)
      set(cost 10)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 PROCESSORS ${TEST_PROCESSORS} COST ${cost})
  endif()
endfunction()

# The program's cases as CTest tests of up to <size> cases of one suite each, listed after the
# program is linked (see StationTestGroups.cmake). A group's time-out is a case's time-out times
# its cases: each case keeps the time it has when run alone.
function(station_add_test_groups name size)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake")
  # The emulator's command (qemu-i386 -L /) crosses to the script joined by "|".
  get_property(emulator TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  string(JOIN "|" emulator ${emulator})
  add_custom_command(
    TARGET ${name} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=$<TARGET_FILE:${name}>"
            "-DTEST_EMULATOR=${emulator}" "-DCTEST_FILE=${ctest_file}"
            "-DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" "-DGROUP_SIZE=${size}"
            "-DCASE_TIMEOUT=120"
            -P "${PROJECT_SOURCE_DIR}/cmake/StationTestGroups.cmake"
    VERBATIM)
  # A program that was not built (or whose listing failed) shows as a failing test of its own.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${ctest_file}\")\n"
       "  include(\"${ctest_file}\")\n"
       "else()\n"
       "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# station_add_gui_test(<name> [SIM_BACKENDS] SOURCES ... LIBS ...): a GoogleTest program that
# drives real windows. Its main starts the window toolkit before the tests (and, with
# SIM_BACKENDS, registers the simulator's backends); CTest runs the whole program as one test on
# a virtual display of its own (xvfb-run -a). Under the sanitizers the
# leak checker is told about the toolkit's own allocations that live until the process ends.
function(station_add_gui_test name)
  station_test_program(${name} station_gui_gtest_main station_gui_sim_gtest_main ${ARGN})
  if(STATION_TESTS)
    station_add_xvfb_test(${name} $<TARGET_FILE:${name}>)
  endif()
endfunction()

# The program of a test: built with everything else only when STATION_TESTS is on, linked to
# `main` or, with SIM_BACKENDS, to `sim_main`. Its cases are CTest's either way: a build that
# makes only some test programs (tsan's) runs those.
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
#
# Each such test starts its search for a free display at a number of its own (100, 101, ...):
# xvfb-run -a takes the first number without a lock file, so two of them started at once from the
# same number could both take it. With numbers of their own they run side by side.
function(station_add_xvfb_test name)
  get_property(display GLOBAL PROPERTY STATION_XVFB_DISPLAY)
  if(NOT display)
    set(display 100)
  endif()
  math(EXPR next "${display} + 1")
  set_property(GLOBAL PROPERTY STATION_XVFB_DISPLAY ${next})
  add_test(NAME ${name}
           COMMAND xvfb-run -a -n ${display} -s "-screen 0 1600x1200x24" ${ARGN})
  set(environment "NO_AT_BRIDGE=1" "GTK_THEME=Adwaita")
  if(STATION_SANITIZE)
    list(APPEND environment
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/station/ui/window/tests/toolkit_leaks.supp:print_suppressions=0")
  endif()
  # The window tests run for tens of seconds: they start first (see station_add_test).
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 COST 50 ENVIRONMENT "${environment}")
endfunction()
