# The defect maps of a table image every step marks, relative to preformat/.
set(PREFORMAT_TABLES_SOURCES
  src/tables/block_maps.cpp)
