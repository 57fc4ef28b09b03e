# station_add_test(<name> [SIM_BACKENDS] SOURCES ... LIBS ...): one GoogleTest program, its cases
# registered with CTest. SIM_BACKENDS links the simulator's platform backends and a main that
# registers them before the tests run, so tests reach simulated drives by "sim:" paths as the
# tools do. Either main gives the program machine-wide semaphores of its own.
function(station_add_test name)
  cmake_parse_arguments(ARG "SIM_BACKENDS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_SIM_BACKENDS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock sim_backends_gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock station_gtest_main)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
