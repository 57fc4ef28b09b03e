# The table build of the production flow: the preformat step, its event function and records,
# and the system page list.
target_sources(ze_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nftl_state_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmt_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preformat_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preformat_info.cpp)
