#include "layout_table.h"

namespace plm {

Layout BuildLayout(const LayoutRow& row) {
  Layout layout;
  layout.cell_type = row.levels;
  layout.pages_per_block = row.pages_per_block;
  layout.group_of_page.resize(static_cast<size_t>(row.pages_per_block));
  layout.position_of_page.resize(static_cast<size_t>(row.pages_per_block));
  const int word_lines = row.pages_per_block / (row.levels * row.pages_per_level);
  const int last_step = word_lines - 1 + (row.levels - 1) * row.lag;
  uint16_t page = 0;
  // Page numbers follow program order; a group's pages come in word-line order, so its list is
  // ascending and position i of every group lies on the same word line.
  for (int step = 0; step <= last_step; ++step) {
    for (int level = 0; level < row.levels; ++level) {
      const int word_line = step - level * row.lag;
      if (word_line < 0 || word_line >= word_lines) continue;
      for (int half = 0; half < row.pages_per_level; ++half) {
        std::vector<uint16_t>& group = layout.groups[static_cast<size_t>(level)];
        layout.group_of_page[page] = static_cast<uint8_t>(level);
        layout.position_of_page[page] = static_cast<uint16_t>(group.size());
        group.push_back(page);
        ++page;
      }
    }
  }
  return layout;
}

const Layout* FindLayout(int group_page_type) {
  static const std::array<Layout, kLayoutTable.size()> layouts = [] {
    std::array<Layout, kLayoutTable.size()> built;
    for (size_t i = 0; i < kLayoutTable.size(); ++i) built[i] = BuildLayout(kLayoutTable[i]);
    return built;
  }();
  if (group_page_type < 1 || group_page_type > static_cast<int>(layouts.size())) return nullptr;
  return &layouts[static_cast<size_t>(group_page_type - 1)];
}

}  // namespace plm
