# Tool tests: the status a tool leaves and what it says, both checked by scripts/expect_tool.sh
# (CTest's output patterns alone ignore the status).
set(EXPECT_TOOL ${PROJECT_SOURCE_DIR}/scripts/expect_tool.sh)

# station_add_usage_tests("TOOL ARG..." ...): each command line is one a tool cannot take; it must
# leave status 2 and print the tool's usage.
function(station_add_usage_tests)
  foreach(usage_case ${ARGN})
    string(REPLACE " " ";" usage_args "${usage_case}")
    list(POP_FRONT usage_args usage_tool)
    string(REPLACE " " "_" usage_name "${usage_case}")
    add_test(NAME usage_error_${usage_name}
      COMMAND ${EXPECT_TOOL} 2 --has "usage:|<folder>|ConfigHubType is 0 to 5"
              -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${usage_tool}> ${usage_args})
  endforeach()
endfunction()
