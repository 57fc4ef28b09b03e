# A station of three ZE270 drives on one hub: two of the small simulated part, the second
# answering the ECC table's read with "device not functioning", and one without flash; the part added to the station's part
# database, and a setting file of block-mode sorting (no disturbance pretest).
file(REMOVE_RECURSE ${STATION})
execute_process(COMMAND ${SIMDRIVE} station create ${STATION} --hubs 1 --ports 4 --drives 3
                        --model ZE270
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simdrive station create failed: ${result}")
endif()
file(READ ${PART} part)
file(APPEND ${STATION}/FlashDatabase.ini "${part}")
set(flash_01 --flash SIMH64M2)
set(flash_02 --flash SIMH64M2 --fault NAND:15=error:31)
set(flash_03 --flash none)
foreach(drive 01 02 03)
  file(REMOVE_RECURSE ${STATION}/drives/drive${drive})
  execute_process(COMMAND ${SIMDRIVE} create ${STATION}/drives/drive${drive} --model ZE270
                          --data ${STATION} ${flash_${drive}}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "simdrive create of drive${drive} failed: ${result}")
  endif()
endforeach()
file(READ ${STATION}/setting_file/setting.dat setting)
string(REGEX REPLACE "\nSortingMode=[0-9]+" "\nSortingMode=1" setting "${setting}")
file(WRITE ${STATION}/block-mode.dat "${setting}")
