/*
 * Lists the page numbers of the selected group into a caller's array, or clears their bits in a
 * caller's bitmap. The constructor takes a library handle only for a nonzero mode and the
 * destructor gives it back, while mode 0 is answered here without the library. BadBlockBitmap
 * reads its pages through GroupPageTable, so both follow the group that SelectGroup chose last.
 */
#include "flash/group_page_table.h"

#include <algorithm>
#include <array>

namespace ze {

CGroupPageTable::CGroupPageTable(int mode) : mode_(mode) {
  if (mode_ != 0) handle_ = PLM_Initialize(mode_);
}

CGroupPageTable::~CGroupPageTable() {
  if (handle_ != nullptr) PLM_Destroy(handle_);
}

int CGroupPageTable::GroupPageTable(std::span<uint16_t> destination, int* count) const {
  if (count == nullptr) return 0;
  const int capacity = static_cast<int>(std::min<size_t>(destination.size(), INT32_MAX));
  if (mode_ == 0) {
    for (int i = 0; i < capacity; ++i)
      destination[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    *count = capacity;
    return 1;
  }
  return group_b_ ? PLM_GetGroupBTable(handle_, destination.data(), capacity, count)
                  : PLM_GetGroupATable(handle_, destination.data(), capacity, count);
}

int CGroupPageTable::BadBlockBitmap(std::span<uint8_t> bitmap, int bit_count, int* count) const {
  if (count == nullptr || bit_count < 0 ||
      bitmap.size() < (static_cast<size_t>(bit_count) + 7) / 8) {
    return 0;
  }
  const size_t bits = static_cast<size_t>(bit_count);
  auto set_bit = [&bitmap](size_t bit, bool on) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    bitmap[bit / 8] = on ? static_cast<uint8_t>(bitmap[bit / 8] | mask)
                         : static_cast<uint8_t>(bitmap[bit / 8] & ~mask);
  };
  // Whole bytes at once, then the bits of a last partial byte one by one.
  const uint8_t fill = mode_ == 0 ? 0x00 : 0xFF;
  std::fill_n(bitmap.begin(), bits / 8, fill);
  // With a bit count of 12 the fill covers byte 0 and this loop sets bits 8 to 11, leaving bits 12
  // to 15 alone.
  for (size_t bit = bits / 8 * 8; bit < bits; ++bit) set_bit(bit, mode_ != 0);
  if (mode_ == 0) {
    *count = bit_count;
    return 1;
  }
  std::array<uint16_t, kBitmapEntries> entries{};
  // A slot the library leaves unwritten must not read as 0, which would clear the bit of page 0.
  entries.fill(PLM_EMPTY_ENTRY);
  int listed = 0;
  if (!GroupPageTable(entries, &listed)) return 0;
  for (uint16_t entry : entries) {
    // An entry past the bitmap names no bit of it.
    if (entry != PLM_EMPTY_ENTRY && entry < bits) set_bit(entry, false);
  }
  *count = listed;
  return 1;
}

int CGroupPageTable::SelectGroup(int selector) {
  group_b_ = selector != 0;
  return 1;
}

}  // namespace ze
