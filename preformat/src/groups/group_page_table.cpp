/*
 * Holds one page table library handle from constructor to destructor and turns the library's page
 * list into a bitmap in which a clear bit means the page belongs to the group.
 */
#include "groups/group_page_table.h"

#include <algorithm>
#include <array>

namespace preformat {

CGroupPageTable::CGroupPageTable(uint8_t cell_type, bool group_b)
    : cellType_(cell_type), groupB_(group_b) {
  // A null handle is not reported here; it shows when Bitmap returns false.
  if (cell_type != 0) handle_ = PLM_Initialize(cell_type);
}

CGroupPageTable::~CGroupPageTable() {
  if (handle_ != nullptr) PLM_Destroy(handle_);
}

bool CGroupPageTable::Bitmap(std::span<uint8_t> bitmap, uint32_t bit_count) const {
  const size_t bytes = (bit_count + 7u) / 8;
  if (bitmap.size() < bytes) return false;
  if (cellType_ == 0) {
    std::fill_n(bitmap.begin(), bytes, uint8_t{0});
    return true;
  }
  if (handle_ == nullptr) return false;
  std::array<uint16_t, kEntries> list;
  list.fill(PLM_EMPTY_ENTRY);
  int count = 0;
  const int done = groupB_ ? PLM_GetGroupBTable(handle_, list.data(), kEntries, &count)
                           : PLM_GetGroupATable(handle_, list.data(), kEntries, &count);
  if (done != 1) return false;
  // Filled only after the library has delivered, so a refusal leaves the caller's bitmap
  // untouched. Bits past bit_count in the last byte stay set.
  std::fill_n(bitmap.begin(), bytes, uint8_t{0xFF});
  // The count is the library's; never trust it past the buffer.
  const size_t listed = std::clamp(count, 0, kEntries);
  for (size_t i = 0; i < listed; ++i) {
    const uint16_t page = list[i];
    if (page == PLM_EMPTY_ENTRY || page >= bit_count) continue;
    bitmap[page / 8u] &= static_cast<uint8_t>(~(1u << (page % 8)));
  }
  return true;
}

}  // namespace preformat
