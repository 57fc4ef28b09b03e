/*
 * Turns scan option bits into the page list and flags for the controller, and the bitmap that
 * comes back into block numbers counted from the die's start. The two Add functions append to the
 * caller's list without looking for duplicates.
 */
#include "defectscan/scan_plan.h"

#include "platform/byte_order.h"

namespace sorting {

std::vector<uint8_t> ScanPlan::PageListBytes() const {
  std::vector<uint8_t> bytes(pages.size() * 2);
  for (size_t i = 0; i < pages.size(); ++i) platform::PutBe16(&bytes[2 * i], pages[i]);
  return bytes;
}

ScanPlan BuildScanPlan(uint8_t options, uint16_t pages_per_block, bool tlc, uint8_t value_a,
                       uint8_t value_b) {
  // 256 TLC pages give (256 + 2) / 3 = 86 word lines, so the last page is 85.
  const int pages = tlc ? (pages_per_block + 2) / 3 : pages_per_block;
  ScanPlan plan;
  const struct {
    uint8_t option;
    int page;
  } listed[] = {{scan::kOptionFirstPage, 0},
                {scan::kOptionSecondPage, 1},
                {scan::kOptionLastPage, pages - 1},
                {scan::kOptionSecondLastPage, pages - 2}};
  for (const auto& entry : listed) {
    // In a one-page block the last page is 0 and the second last is -1, which is dropped. First
    // and last then both list page 0.
    if ((options & entry.option) != 0 && entry.page >= 0 && entry.page < pages) {
      plan.pages.push_back(static_cast<uint16_t>(entry.page));
    }
  }
  if ((options & scan::kOptionValueA) != 0) {
    plan.flags |= scan::kFlagValueA;
    plan.value = value_a;
  }
  // Both options share one value field: with both set, both flags go out and `value_b` wins.
  if ((options & scan::kOptionValueB) != 0) {
    plan.flags |= scan::kFlagValueB;
    plan.value = value_b;
  }
  plan.flags |= (options & scan::kOptionDataByte) != 0 ? scan::kFlagDataByte : scan::kFlagSpareByte;
  if ((options & scan::kOptionEveryPage) != 0) plan.flags |= scan::kFlagEveryPage;
  if (tlc) plan.flags |= scan::kFlagTlc;
  return plan;
}

bool AddMarkedBlocks(const std::vector<uint8_t>& bitmap, uint32_t first_block, uint32_t blocks,
                     std::vector<uint16_t>* defects) {
  const uint64_t base = first_block / 8;
  if (blocks == 0) return true;
  // Checks the last byte needed: 2024 blocks from block 2048 end in byte 256 + 252 = 508, so 509
  // bytes are required. Zero blocks returned earlier, as `blocks - 1` would wrap.
  if (base + (uint64_t{blocks} - 1) / 8 >= bitmap.size()) return false;
  for (uint32_t k = 0; k < blocks; ++k) {
    if ((bitmap[base + k / 8] >> (k % 8) & 1) != 0) defects->push_back(static_cast<uint16_t>(k));
  }
  return true;
}

void AddUnusedPlaneBlocks(uint32_t blocks, std::vector<uint16_t>* defects) {
  for (uint32_t k = 3; k < blocks; k += 4) defects->push_back(static_cast<uint16_t>(k));
}

}  // namespace sorting
