// The bad-block bitmap built from the group page table, for any mode, group, bit count and bitmap
// size. Invariants: a bitmap shorter than the bit count is refused untouched; bits past the count
// keep their value; in mode 0 every counted bit is clear; otherwise the clear bits are exactly
// the listed pages inside the bitmap.
#include <set>
#include <vector>

#include "flash/group_page_table.h"
#include "fuzz_input.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int mode = static_cast<int8_t>(input.U8());
  const int selector = input.U8();
  const int bit_count = static_cast<int16_t>(input.U16());
  const size_t bytes = input.U16() % 8192;
  const uint8_t fill = input.U8();

  ze::CGroupPageTable table(mode);
  table.SelectGroup(selector);
  std::vector<uint8_t> bitmap(bytes + 8, fill);
  int count = -1;
  const bool made =
      table.BadBlockBitmap(std::span<uint8_t>(bitmap.data(), bytes), bit_count, &count) != 0;
  const bool refused_input = bit_count < 0 || bytes < (static_cast<size_t>(bit_count) + 7) / 8;
  if (refused_input) {
    FUZZ_CHECK(!made);
    FUZZ_CHECK(bitmap == std::vector<uint8_t>(bytes + 8, fill));
    return 0;
  }
  // Mode 0 needs no table, so only a failed table read of another mode refuses a good bitmap.
  if (!made) {
    FUZZ_CHECK(mode != 0);
    return 0;
  }
  const size_t bits = static_cast<size_t>(bit_count);
  auto bit = [&bitmap](size_t i) { return (bitmap[i / 8] >> (i % 8)) & 1; };
  auto old_bit = [fill](size_t i) { return (fill >> (i % 8)) & 1; };
  for (size_t i = bits; i < (bytes + 8) * 8; ++i) FUZZ_CHECK(bit(i) == old_bit(i));
  if (mode == 0) {
    FUZZ_CHECK(count == bit_count);
    for (size_t i = 0; i < bits; ++i) FUZZ_CHECK(bit(i) == 0);
    return 0;
  }
  std::vector<uint16_t> pages(ze::CGroupPageTable::kBitmapEntries, PLM_EMPTY_ENTRY);
  int listed = 0;
  FUZZ_CHECK(table.GroupPageTable(pages, &listed));
  FUZZ_CHECK(count == listed);
  std::set<size_t> clear;
  for (uint16_t page : pages) {
    if (page != PLM_EMPTY_ENTRY && page < bits) clear.insert(page);
  }
  for (size_t i = 0; i < bits; ++i) FUZZ_CHECK(bit(i) == (clear.count(i) ? 0 : 1));
  return 0;
}
