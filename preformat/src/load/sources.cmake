# The defect table load's sources, relative to preformat/.
set(PREFORMAT_LOAD_SOURCES src/load/one_plane_load_placeholder.cpp)
