# A station of two ZE270 drives of the small simulated part on one hub, the second answering
# the ECC table's read with "device not functioning"; the part added to the station's part
# database, and a setting file of block-mode sorting (no disturbance pretest).
file(REMOVE_RECURSE ${STATION})
execute_process(COMMAND ${SIMDRIVE} station create ${STATION} --hubs 1 --ports 4 --drives 2
                        --model ZE270
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simdrive station create failed: ${result}")
endif()
file(READ ${PART} part)
file(APPEND ${STATION}/FlashDatabase.ini "${part}")
set(fault_01 "")
set(fault_02 --fault NAND:15=error:31)
foreach(drive 01 02)
  file(REMOVE_RECURSE ${STATION}/drives/drive${drive})
  execute_process(COMMAND ${SIMDRIVE} create ${STATION}/drives/drive${drive} --model ZE270
                          --flash SIMH64M2 --data ${STATION} ${fault_${drive}}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "simdrive create of drive${drive} failed: ${result}")
  endif()
endforeach()
file(READ ${STATION}/setting_file/setting.dat setting)
string(REGEX REPLACE "\nSortingMode=[0-9]+" "\nSortingMode=1" setting "${setting}")
file(WRITE ${STATION}/block-mode.dat "${setting}")
