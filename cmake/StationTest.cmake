# station_add_test(<name> [SIM_BACKENDS] SOURCES ... LIBS ...): one GoogleTest program, its cases
# registered with CTest. SIM_BACKENDS links the simulator's platform backends and a main that
# registers them before the tests run, so tests reach simulated drives by "sim:" paths as the
# tools do. Either main gives the program machine-wide semaphores of its own.
#
# STATION_TEST_COMPILE_OPTIONS go to the test program's own sources only: the work of a test lies
# in the libraries it calls, while its sources (GoogleTest's templates over tables of cases) take
# most of a build's compile time. With STATION_TESTS off the program is built only on request.
function(station_add_test name)
  cmake_parse_arguments(ARG "SIM_BACKENDS" "" "SOURCES;LIBS" ${ARGN})
  if(STATION_TESTS)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  if(ARG_SIM_BACKENDS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock sim_backends_gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock station_gtest_main)
  endif()
  target_compile_options(${name} PRIVATE ${STATION_TEST_COMPILE_OPTIONS})
  if(STATION_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
