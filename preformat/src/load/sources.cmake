# The defect table load's sources, relative to preformat/. The IDBT layout offsets are the
# sorting engine's (one definition of the format); only its header is used.
set(PREFORMAT_LOAD_SOURCES
  src/load/bct_page.cpp
  src/load/idbt_header.cpp
  src/load/one_plane_load.cpp)
