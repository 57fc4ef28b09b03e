# Run after a test program is linked (cmake -P): lists its GoogleTest cases and writes CTest's
# tests for them into CTEST_FILE, a test per group of cases of one suite run by one process.
#
# Starting a process costs far more than most cases under the sanitizers and under qemu (a
# quarter to three quarters of a CPU second before the first case runs), so the 32-bit and
# sanitizer builds run a suite's cases together: at most GROUP_SIZE of them a process, in the
# order the program lists them.
#
# Variables: TEST_EXECUTABLE, TEST_EMULATOR (its words joined by "|"; may be empty), CTEST_FILE,
# WORKING_DIR, GROUP_SIZE, CASE_TIMEOUT (seconds; a group has it once for each of its cases).

string(REPLACE "|" ";" TEST_EMULATOR "${TEST_EMULATOR}")

execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# A suite's line ends with "." (and maybe "  # TypeParam = ..."); a case's line is indented, its
# parameter's value after "  # GetParam() = ". Names are C++ identifiers joined by "/" and ".",
# so neither brackets nor semicolons occur in the parts kept.
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

function(quoted out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

# What every group's test runs, but for its filter.
set(command "")
foreach(part IN LISTS TEST_EMULATOR ITEMS "${TEST_EXECUTABLE}")
  quoted(q_part "${part}")
  string(APPEND command " ${q_part}")
endforeach()
quoted(q_dir "${WORKING_DIR}")

set(script "")
set(group "")
set(group_count 0)

macro(flush_group)
  if(group_count GREATER 0)
    if(group_index EQUAL 0 AND NOT suite_continues)
      set(name "${suite}")
    else()
      math(EXPR number "${group_index} + 1")
      set(name "${suite}#${number}")
    endif()
    quoted(q_name "${name}")
    quoted(q_filter "--gtest_filter=${group}")
    math(EXPR timeout "${CASE_TIMEOUT} * ${group_count}")
    string(APPEND script
           "add_test(${q_name}${command} ${q_filter})\n"
           "set_tests_properties(${q_name} PROPERTIES WORKING_DIRECTORY ${q_dir} "
           "TIMEOUT ${timeout})\n")
    math(EXPR group_index "${group_index} + 1")
  endif()
  set(group "")
  set(group_count 0)
endmacro()

# The cases of one suite, so a suite split into groups can name them "Suite#1", "Suite#2".
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(cases_${current} "")
  elseif(line MATCHES "^  ([^ ]+)" AND current)
    list(APPEND cases_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  list(LENGTH cases_${suite} suite_size)
  set(suite_continues OFF)
  if(suite_size GREATER GROUP_SIZE)
    set(suite_continues ON)
  endif()
  set(group_index 0)
  foreach(case IN LISTS cases_${suite})
    if(group_count GREATER 0)
      string(APPEND group ":")
    endif()
    string(APPEND group "${suite}.${case}")
    math(EXPR group_count "${group_count} + 1")
    if(group_count EQUAL GROUP_SIZE)
      flush_group()
    endif()
  endforeach()
  flush_group()
endforeach()

file(WRITE "${CTEST_FILE}" "${script}")
