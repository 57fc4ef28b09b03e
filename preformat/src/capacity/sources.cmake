# The capacity and system block sources, relative to preformat/.
set(PREFORMAT_CAPACITY_SOURCES
  src/capacity/capacity.cpp
  src/capacity/system_blocks.cpp)
