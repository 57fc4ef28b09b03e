# A station of three drives on one hub: two parts of the station's part database and a drive
# without flash; and an execute-firmware image for their device maps.
file(REMOVE_RECURSE ${STATION})
execute_process(COMMAND ${SIMDRIVE} station create ${STATION} --hubs 1 --ports 4 --drives 3
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simdrive station create failed: ${result}")
endif()
set(flash_01 TH128M2D)
set(flash_02 HY64M2R4+MT64M2)
set(flash_03 none)
foreach(drive 01 02 03)
  file(REMOVE_RECURSE ${STATION}/drives/drive${drive})
  execute_process(COMMAND ${SIMDRIVE} create ${STATION}/drives/drive${drive} --model ZE270
                          --chip-enables 2 --flash ${flash_${drive}}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "simdrive create of drive${drive} failed: ${result}")
  endif()
endforeach()
execute_process(COMMAND ${SIMFW} write ${STATION}/firmware.bin --section NAND+NFTL:0x41
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simfw write failed: ${result}")
endif()
