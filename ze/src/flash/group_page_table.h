#pragma once

#include <cstdint>
#include <span>

#include "plm.h"

namespace ze {

// The device's handle of the group page table library: which pages of a block form group A
// (the lower pages) or group B. Mode 0 is the identity table of a flash without group pages.
class CGroupPageTable {
 public:
  static constexpr int kBitmapEntries = 512;

  // PLM_Initialize(mode) for a nonzero mode; group A selected.
  explicit CGroupPageTable(int mode);
  ~CGroupPageTable();
  CGroupPageTable(const CGroupPageTable&) = delete;
  CGroupPageTable& operator=(const CGroupPageTable&) = delete;

  // Mode 0: entry i holds i for every entry, and the count is the destination's size; else the
  // selected group's page numbers from the library. Nonzero on success.
  int GroupPageTable(std::span<uint16_t> destination, int* count) const;
  // A bitmap of `bit_count` bits (bit i in byte i / 8, bit i mod 8), in the (bit_count + 7) / 8
  // bytes the caller gives; bits past `bit_count` are left as they were. Mode 0 clears every bit
  // and counts `bit_count`; otherwise every bit is set and each listed page (up to 512 entries of
  // the selected group) inside the bitmap clears its bit, and the count is the library's. 0 for a
  // bitmap shorter than the bit count or a failed table read.
  int BadBlockBitmap(std::span<uint8_t> bitmap, int bit_count, int* count) const;
  // 0 selects group A, anything else group B. Always 1.
  int SelectGroup(int selector);

  int mode() const { return mode_; }
  bool group_b() const { return group_b_; }

 private:
  PLM_HANDLE handle_ = nullptr;
  int mode_ = 0;
  bool group_b_ = false;
};

}  // namespace ze
