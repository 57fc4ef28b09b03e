# A station of three drives on one hub and an execute-firmware image for their device maps.
file(REMOVE_RECURSE ${STATION})
execute_process(COMMAND ${SIMDRIVE} station create ${STATION} --hubs 1 --ports 4 --drives 3
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simdrive station create failed: ${result}")
endif()
execute_process(COMMAND ${SIMFW} write ${STATION}/firmware.bin --section NAND+NFTL:0x41
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simfw write failed: ${result}")
endif()
