#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The block list of a quick sort (sorting level 5): which blocks the run erases, writes and
// compares, by quick sorting mode.
namespace sorting {

struct QuickSortingInput {
  uint8_t mode = 0;
  uint16_t start_block = 0;
  uint16_t number = 0;
  uint16_t partial_pages = 0;
  uint16_t die_sorting_blocks = 0;
  uint8_t die_sorting_method = 0;
  const uint16_t* host_list = nullptr;  // mode 12: `number` block numbers
  uint32_t table_blocks = 0;
};

struct QuickSortingList {
  bool ok = false;
  // Mode 4 needs the partial-block page table, which this build does not have.
  bool needs_partial_page_table = false;
  // Mode 3 reads only: erase and read compare on, write off, pattern 8 with bytes 0, block mode.
  bool read_only = false;
  std::vector<uint16_t> blocks;
  uint16_t number = 0;                    // the quickNumber the run goes on with
  std::vector<std::string> lines;         // log lines
  std::vector<std::string> detail_lines;  // engineer-mode log lines
  std::string failure;                    // why the list could not be made
};

// The list of `input.mode`. Settings that would divide by zero, loop without end or name blocks
// past the table fail with a reason instead.
QuickSortingList MakeQuickSortingList(const QuickSortingInput& input);

}  // namespace sorting
