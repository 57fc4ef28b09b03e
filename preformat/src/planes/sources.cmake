# The multi-plane tables' sources, relative to preformat/.
set(PREFORMAT_PLANES_SOURCES
  src/planes/multi_plane_tables.cpp)
