#pragma once

#include <cstdint>
#include <span>

#include "plm.h"

namespace preformat {

// The build's holder of one group page table library handle: the pages of a block that form
// group A (or B) for a flash cell type. Cell type 0 has no table and opens no handle. The handle
// is released with the holder, whatever the outcome.
class CGroupPageTable {
 public:
  static constexpr int kEntries = 512;

  CGroupPageTable(uint8_t cell_type, bool group_b);
  ~CGroupPageTable();
  CGroupPageTable(const CGroupPageTable&) = delete;
  CGroupPageTable& operator=(const CGroupPageTable&) = delete;

  // The group's bitmap over `bit_count` pages (bit set = not in the group): cell type 0 clears
  // every bit; otherwise every bit is set and each listed page below the bit count cleared. False
  // when the library gives no handle or refuses the table, or the bitmap is too short.
  bool Bitmap(std::span<uint8_t> bitmap, uint32_t bit_count) const;

  uint8_t cellType() const { return cellType_; }
  bool groupB() const { return groupB_; }

 private:
  uint8_t cellType_;
  bool groupB_;
  PLM_HANDLE handle_ = nullptr;
};

}  // namespace preformat
