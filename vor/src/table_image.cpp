/*
 * Fills in block locations for the unit's table image and turns its fields from little-endian to
 * big-endian. FindPinf and ChooseSystemBlock collect blocks whose bit in the block map is clear,
 * and ChooseBlock lets the host pick among them. Locations are written little-endian, so they must
 * be in place before ConvertImage103 or ConvertLarge runs. Each conversion must run once per
 * image, since a second pass swaps the bytes back.
 */
#include "table_image.h"

#include <algorithm>
#include <cstring>

#include "bit_map.h"
#include "platform/byte_order.h"

namespace vor::table {

namespace {

void Swap16(uint8_t* p) {
  platform::PutBe16(p, platform::GetLe16(p));
}
void Swap32(uint8_t* p) {
  platform::PutBe32(p, platform::GetLe32(p));
}
void SwapList(uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i) Swap16(p + 2 * i);
}

}  // namespace

void ConvertImage103(uint8_t* image) {
  for (size_t at : {10, 12, 14, 16, 20}) Swap16(image + at);
  for (size_t k = 0; k < 4; ++k) {
    // Entries are 48 bytes apart from byte 40; offset -4 reaches back to 36, and the last entry's
    // final field ends at byte 205.
    uint8_t* entry = image + 40 + 48 * k;
    for (int at : {-4, 0, 2, 4, 6, 12, 16, 18, 20}) Swap16(entry + at);
  }
  // 230 and 232 are the block and page of the location at 229, and 292 and 294 those of the one at
  // 291.
  for (size_t at : {224, 226, 230, 232, 236, 238, 242, 244, 277, 281, 286, 288, 292, 294})
    Swap16(image + at);
}

bool ConvertLarge(uint8_t* r) {
  const size_t n358 = r[358], n264 = r[264], n349 = r[349], n439 = r[439];
  // Each list must end before the next fixed field it would otherwise overwrite.
  if (n358 > kLargeListMax || 232 + 2 * n264 > 264 || 359 + 2 * n349 > 423 || 423 + 2 * n439 > 439)
    return false;
  for (size_t at : {10, 12, 14, 16}) Swap16(r + at);
  SwapList(r + kLargeListOffset, n358);
  for (size_t at : {269, 271, 442, 444}) Swap16(r + at);
  for (size_t k = 0; k < 4; ++k) {
    uint8_t* entry = r + 48 + 48 * k;
    for (int at : {-4, 0, 2, 4, 6, 12, 16}) Swap16(entry + at);
    // At most four items fit: 18 + 2 * 4 = 26, where the 32-bit field begins.
    SwapList(entry + 18, n358);
    Swap32(entry + 26);
  }
  SwapList(r + 232, n264);
  SwapList(r + 359, n349);
  SwapList(r + 423, n439);
  for (size_t j = 0; j < 8; ++j) Swap16(r + 316 + 4 * j);
  for (size_t at : {275, 277, 353, 355}) Swap16(r + at);
  return true;
}

uint8_t TableFlags(uint32_t analysis_mode_mask, uint8_t record_mode, uint8_t ecc_value) {
  uint8_t flags = 0x40;
  if ((analysis_mode_mask & 0x20) != 0) flags |= 0x03;
  if (record_mode > 31) flags |= 0x80;
  // `ecc_value` lands in bits 4 to 7 and is ORed over the flags there. With mask 0x20, record mode
  // 64 and value 1 the result is 0xD3.
  return static_cast<uint8_t>(flags | ecc_value << 4);
}

uint16_t ChooseBlock(const std::vector<uint16_t>& candidates, SortingLogEventFunction event,
                     void* context) {
  std::vector<BlockProposal> refused;
  for (uint16_t block : candidates) {
    if (event == nullptr) return block;
    // The score starts at the maximum, so a block the host refuses without scoring ranks last.
    BlockProposal proposal{block, 0xFFFF};
    if (event(0, &proposal, context) == 1) return block;
    if (refused.size() < 10) refused.push_back(proposal);
  }
  if (refused.empty()) return 0xFFFF;
  const auto best = std::min_element(
      refused.begin(), refused.end(),
      [](const BlockProposal& a, const BlockProposal& b) { return a.score < b.score; });
  return best->block;
}

bool FindPinf(uint8_t* at, const PinfRule& rule, const uint8_t* page_map, const uint8_t* block_map,
              uint32_t start, SortingLogEventFunction event, void* context, uint16_t* block_out) {
  std::memset(at, 0xFF, 6);
  const uint32_t n = rule.pinf_pages & 0xFFFF;
  // 192 pages count as 4 rather than 3; 64, 128 and 256 pages give 1, 2 and 4.
  const uint32_t s = n == 192 ? 4 : n / 64;
  // Keeps the divisions and the modulo below from dividing by zero.
  if (s == 0 || 256 / s == 0) return false;
  uint32_t page = 0xFFFFFFFF;
  for (uint32_t p = 0; p < n && p < rule.pages_per_block; ++p) {
    // Only the first and last page of each group of 64 qualify: 0, 63, 64, 127 and so on.
    if ((p % 64 == 0 || p % 64 == 63) && !BitSet(page_map, p)) {
      page = p;
      break;
    }
  }
  if (page == 0xFFFFFFFF) return false;
  std::vector<uint16_t> candidates;
  // With s = 4, candidates are the first five blocks of every 64, below block 1024.
  for (uint32_t b = start; b < rule.total_blocks && b < 4096 / s; ++b)
    if (!BitSet(block_map, b) && b % (256 / s) < 20 / s)
      candidates.push_back(static_cast<uint16_t>(b));
  const uint16_t block = ChooseBlock(candidates, event, context);
  if (block == 0xFFFF) return false;
  at[0] = 0;
  platform::PutLe16(at + 1, block);
  platform::PutLe16(at + 3, static_cast<uint16_t>(page));
  at[5] = 0;
  if (block_out != nullptr) *block_out = block;
  return true;
}

uint16_t ChooseSystemBlock(const uint8_t* block_map, uint32_t total_blocks, bool even_without_host,
                           SortingLogEventFunction event, void* context) {
  std::vector<uint16_t> candidates;
  // The decrement inside the test visits total_blocks - 1 down to 0 without unsigned wraparound.
  for (uint32_t b = total_blocks; b-- > 0;) {
    if (BitSet(block_map, b)) continue;
    if (even_without_host) {
      if (b % 2 == 0) return static_cast<uint16_t>(b);
      continue;
    }
    candidates.push_back(static_cast<uint16_t>(b));
  }
  if (even_without_host) return 0xFFFF;
  return ChooseBlock(candidates, event, context);
}

}  // namespace vor::table
