# The system table writers' sources, relative to preformat/.
set(PREFORMAT_SYSTABLES_SOURCES
  src/systables/page_write.cpp
  src/systables/system_tables.cpp
  src/systables/table_pages.cpp
  src/systables/table_sources.cpp
  src/systables/zone_tables.cpp)
