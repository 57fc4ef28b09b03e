# A station of four drives on one hub whose second drive has a drive.ini that is not one.
file(REMOVE_RECURSE ${STATION})
execute_process(COMMAND ${SIMDRIVE} station create ${STATION} --hubs 1 --ports 4 --drives 4
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "simdrive station create failed: ${result}")
endif()
file(WRITE ${STATION}/drives/drive02/drive.ini "not a drive file\n")
