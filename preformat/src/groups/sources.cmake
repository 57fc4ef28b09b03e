# The erase-fail map, the debug marks, the SLC page group setup with its plane masking, the group
# A page map and the scramble seed table, relative to preformat/.
set(PREFORMAT_GROUPS_SOURCES
  src/groups/debug_marks.cpp
  src/groups/erase_fail_map.cpp
  src/groups/group_a_map.cpp
  src/groups/group_buffer.cpp
  src/groups/group_page_table.cpp
  src/groups/scramble_seed_table.cpp
  src/groups/slc_groups.cpp)
