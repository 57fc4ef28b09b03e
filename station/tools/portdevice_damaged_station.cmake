# Damaged copies beside the portdevice test station: a firmware image that is empty and one that
# is not an image, a station whose station.ini was cut short, and one whose second drive folder
# is gone.
file(WRITE ${STATION}-empty.bin "")
file(WRITE ${STATION}-garbage.bin "not an execute-firmware image\n")
foreach(variant cut gone)
  file(REMOVE_RECURSE ${STATION}-${variant})
  file(COPY ${STATION}/ DESTINATION ${STATION}-${variant})
endforeach()
file(READ ${STATION}/station.ini text LIMIT 60)
file(WRITE ${STATION}-cut/station.ini "${text}")
file(REMOVE_RECURSE ${STATION}-gone/drives/drive02)
