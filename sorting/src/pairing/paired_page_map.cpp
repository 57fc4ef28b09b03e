/*
 * Answers page list and bitmap queries for one pairing type, forwarding to the rule its
 * constructor installs. Type 0 has no rule: the lower-page queries treat every page as a lower
 * page, while bits per cell and the second and third lists report 0. Any other type without a rule
 * gets 0 throughout.
 */
#include "pairing/paired_page_map.h"

#include <algorithm>
#include <vector>

namespace sorting {

CPairedPageMap::CPairedPageMap(int type) : type_(type) {
  table_.SetType(type);
}

int CPairedPageMap::BitsPerCell() const {
  return table_.rule() == nullptr ? 0 : table_.rule()->bits_per_cell();
}

int CPairedPageMap::GetLowerPages(uint16_t* list, int count, int* written) const {
  if (type_ == 0) {
    if (list == nullptr || count < 0) return 0;
    std::fill(list, list + count, kNoPage);
    for (int p = 0; p < count; ++p) list[p] = static_cast<uint16_t>(p);
    if (written != nullptr) *written = count;
    return 1;
  }
  if (table_.rule() == nullptr) return 0;
  return table_.rule()->GetFirstList(list, count, written);
}

int CPairedPageMap::GetSecondPages(uint16_t* list, int capacity, int* written) const {
  if (table_.rule() == nullptr) return 0;
  return table_.rule()->GetSecondList(list, capacity, written);
}

int CPairedPageMap::GetThirdPages(uint16_t* list, int capacity, int* written) const {
  if (table_.rule() == nullptr) return 0;
  return table_.rule()->GetThirdList(list, capacity, written);
}

int CPairedPageMap::GetLowerPageBitmap(uint8_t* bitmap, int pages, int* written) const {
  if (bitmap == nullptr || pages < 0) return 0;
  const size_t bytes = static_cast<size_t>(pages + 7) / 8;
  if (type_ == 0) {
    std::fill(bitmap, bitmap + bytes, 0);
    if (written != nullptr) *written = pages;
    return 1;
  }
  if (table_.rule() == nullptr) return 0;
  // Must hold the longest first list, 260 entries, or GetFirstList refuses.
  std::vector<uint16_t> lower(kListCapacity);
  int count = 0;
  if (table_.rule()->GetFirstList(lower.data(), kListCapacity, &count) == 0) return 0;
  // A clear bit marks a lower page: page 10 clears bit 2 of byte 1. Filling after the list
  // succeeded leaves the bitmap untouched on failure.
  std::fill(bitmap, bitmap + bytes, 0xFF);
  for (int i = 0; i < count; ++i) {
    const uint16_t page = lower[static_cast<size_t>(i)];
    // Keeps the write inside the bitmap when `pages` is smaller than the rule's block; skipped
    // entries still count in `written`.
    if (page == kNoPage || page >= pages) continue;
    bitmap[page / 8] = static_cast<uint8_t>(bitmap[page / 8] & ~(1u << (page % 8)));
  }
  if (written != nullptr) *written = count;
  return 1;
}

}  // namespace sorting
