/*
 * Packs settings and lists of pages, blocks and columns into the byte layouts the controller is
 * sent, without touching the device itself. The three builders that can fail check their sizes
 * before writing, so a false return leaves the caller's buffer as it was. The functions share no
 * state; the only link between them is that the parameter block takes its data error threshold
 * from BadColumnDataErrorThreshold.
 */
#include "badcolumn/bad_column_records.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace sorting {

namespace {

constexpr uint8_t kOneThirdModeBit = 0x08;
constexpr uint8_t kSectorDebugMode = 3;
constexpr uint8_t kOneThirdDataThreshold = 10;

}  // namespace

uint8_t BadColumnDataErrorThreshold(const SortingSettings& settings) {
  if ((settings.modeBits & kOneThirdModeBit) != 0 && settings.sortingMode != kSectorDebugMode &&
      settings.obpMlc == 0) {
    return kOneThirdDataThreshold;
  }
  return settings.sortingECC;
}

BadColumnParameterBlock BuildBadColumnParameterBlock(const SortingSettings& settings,
                                                     const BadColumnGeometry& geometry) {
  using O = BadColumnParameterOffsets;
  // Zero-initialised so that the bytes without a field (8, 9, 14 and 15) go out as 0.
  BadColumnParameterBlock block{};
  platform::PutBe16(&block[O::kFullPageSize], geometry.full_page_size);
  platform::PutBe16(&block[O::kCodeWordSize], geometry.code_word_size);
  platform::PutBe16(&block[O::kPageSize], geometry.page_size);
  platform::PutBe16(&block[O::kUserDataSize], geometry.user_data_size);
  block[O::kDataErrorThreshold] = BadColumnDataErrorThreshold(settings);
  block[O::kSpareErrorThreshold] = settings.userDataThreshold;
  block[O::kCodeWordsPerPage] = static_cast<uint8_t>(geometry.code_words_per_page);
  block[O::kCodeWordsPerPageAgain] = static_cast<uint8_t>(geometry.code_words_per_page);
  return block;
}

bool BuildPageBitmap(uint32_t pages_per_block, const std::vector<uint16_t>& pages,
                     std::vector<uint8_t>* bitmap) {
  if (pages_per_block == 0 || pages_per_block > kMaxBitmapPages) return false;
  // Rounds up, so 258 pages take 33 bytes and the unused high bits of the last byte stay 1.
  // Listing page 10 clears bit 2 of byte 1, which becomes 0xFB.
  bitmap->assign((pages_per_block + 7) / 8, 0xFF);
  for (const uint16_t page : pages) {
    if (page >= pages_per_block) continue;
    (*bitmap)[page / 8] = static_cast<uint8_t>((*bitmap)[page / 8] & ~(1u << (page % 8)));
  }
  return true;
}

bool BuildBlockTable(const std::vector<uint16_t>& blocks, bool pairs, std::vector<uint8_t>* table) {
  // Pairs double the entry count, so at most 256 blocks fit with them. Blocks are not
  // deduplicated: listing both 6 and 7 writes the pair 6, 7 twice.
  const size_t entries = blocks.size() * (pairs ? 2 : 1);
  if (entries == 0 || entries > kMaxBlockTableEntries) return false;
  table->assign(entries * 2, 0);
  uint8_t* at = table->data();
  for (const uint16_t block : blocks) {
    if (!pairs) {
      platform::PutBe16(at, block);
      at += 2;
      continue;
    }
    const uint16_t even = static_cast<uint16_t>(block & ~1u);
    platform::PutBe16(at, even);
    platform::PutBe16(at + 2, static_cast<uint16_t>(even + 1));
    at += 4;
  }
  return true;
}

bool BuildBadColumnTable(const std::vector<uint16_t>& columns, bool column_pairs,
                         BadColumnTableBytes* table) {
  std::vector<uint16_t> sent;
  sent.reserve(columns.size());
  for (const uint16_t column : columns) {
    // An odd column is dropped whether or not its even partner is listed, so the list has to be
    // paired beforehand. In return the 511 entries can stand for 1022 columns.
    if (!column_pairs || column % 2 == 0) sent.push_back(column);
  }
  if (sent.size() > kMaxBadColumnTableEntries) return false;
  std::sort(sent.begin(), sent.end());
  // Clears whatever the table held before; three columns then fill bytes 0 to 7 and the rest stays
  // 0.
  table->fill(0);
  platform::PutBe16(table->data(), static_cast<uint16_t>(sent.size()));
  for (size_t i = 0; i < sent.size(); ++i) platform::PutBe16(table->data() + 2 + 2 * i, sent[i]);
  return true;
}

}  // namespace sorting
