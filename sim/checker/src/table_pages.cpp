/*
 * Turns the raw bytes of flash translation table pages into values the checker can compare, and
 * reports departures from the layout through a note callback with a byte offset. The spare head
 * says which table a page holds, so ReadSpareHead runs first and its kind picks the decoder for
 * the page data. The functions share no state, and most damage is only noted while decoding goes
 * on. Block tables are rows of 16-bit big-endian block numbers, one per chip enable, and the pool
 * page carries two of them.
 */
#include "table_pages.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace sim::check {

namespace {

constexpr uint8_t kLdbtMarker = 0xCF;
constexpr uint8_t kL2pMarker = 0xBF;
constexpr uint8_t kPmtMarker = 0xF4;

// Two digits up to 0xFF, four above: 5 gives 0x05 and 511 gives 0x01FF.
std::string Hex(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = value > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0xF];
  return text;
}

// Bytes [from, to) of the spare head must hold `value`.
void Expect(std::span<const uint8_t> spare, size_t from, size_t to, uint8_t value, const char* what,
            const Note& note) {
  // Indexes without a bounds check, relying on ReadSpareHead having turned away short spares.
  for (size_t i = from; i < to; ++i) {
    if (spare[i] != value) {
      note(static_cast<uint32_t>(i), std::string(what) + " spare byte " + std::to_string(i) +
                                         " is " + Hex(spare[i]) + ", not " + Hex(value));
    }
  }
}

}  // namespace

// An unrecognised head comes back as a default SpareHead with nothing noted. Once the markers
// match, the kind is set before the fixed bytes are checked, so a damaged head is noted yet still
// classified.
SpareHead ReadSpareHead(std::span<const uint8_t> spare, const Note& note) {
  SpareHead head;
  if (spare.size() < kSpareHeadBytes) return head;
  switch (spare[0]) {
    case kLdbtMarker:
      if (!std::equal(spare.begin() + 1, spare.begin() + 5, "LDBT")) return head;
      head.kind = TableKind::kLdbt;
      head.ce = spare[7];
      Expect(spare, 5, 7, 0, "LDBT", note);
      return head;
    case kL2pMarker:
      // Byte 7 selects zone (0), pool (1) or SLC (2); other values are not taken for an L2P page.
      if (spare[3] != 1 || spare[7] > 2) return head;
      head.kind =
          spare[7] == 0 ? TableKind::kZone : (spare[7] == 1 ? TableKind::kPool : TableKind::kSlc);
      head.zone = spare[1];
      head.group = spare[6];
      Expect(spare, 2, 3, 0, "L2P", note);
      Expect(spare, 4, 6, 0, "L2P", note);
      Expect(spare, 8, 12, 0, "L2P", note);
      return head;
    case kPmtMarker:
      // Only byte 3 separates the two PMT kinds: 1 means PGT, and any other value counts as an
      // information page, whose slot is in byte 1.
      if (spare[3] == 1) {
        head.kind = TableKind::kPgt;
        Expect(spare, 1, 3, 0, "PGT", note);
        Expect(spare, 4, 12, 0, "PGT", note);
      } else {
        head.kind = TableKind::kPmtInfo;
        head.group = spare[1];
      }
      return head;
    default:
      return head;
  }
}

bool CheckLdbtSignature(std::span<const uint8_t> data, const Note& note) {
  static constexpr char kSignature[] = "LDBT0000";
  // Pages that pass hold the whole bitmap, which LdbtListsBad later indexes.
  if (data.size() < kLdbtBitmapOffset + kLdbtBitmapBytes) {
    note(0, "the LDBT page holds " + std::to_string(data.size()) + " bytes, fewer than its bitmap");
    return false;
  }
  if (!std::equal(data.begin(), data.begin() + 8, kSignature)) {
    note(0, "the LDBT page does not start with \"LDBT0000\"");
    return false;
  }
  return true;
}

// One bit a block, lowest bit first, set for bad: block 13 is bit 5 of bitmap byte 1.
bool LdbtListsBad(std::span<const uint8_t> data, uint32_t block) {
  const size_t at = kLdbtBitmapOffset + block / 8;
  // A block the bitmap cannot describe counts as bad.
  if (block / 8 >= kLdbtBitmapBytes || at >= data.size()) return true;
  return (data[at] >> (block % 8) & 1) != 0;
}

// Rows are read until one is entirely kNoBlock or the table ends. With 2 chip enables a row takes
// 4 bytes, so position 3 starts at byte 12.
BlockTable ReadBlockTable(std::span<const uint8_t> table, uint32_t first_byte, uint32_t ces,
                          const Note& note) {
  BlockTable read;
  read.first_byte = first_byte;
  if (ces == 0) return read;
  const size_t position_bytes = size_t{ces} * 2;
  size_t at = 0;
  for (; at + position_bytes <= table.size(); at += position_bytes) {
    std::vector<uint16_t> entries(ces);
    size_t present = 0;
    for (uint32_t ce = 0; ce < ces; ++ce) {
      entries[ce] = platform::GetBe16(&table[at + 2 * ce]);
      if (entries[ce] != kNoBlock) ++present;
    }
    if (present == 0) break;
    if (present != ces) {
      note(first_byte + static_cast<uint32_t>(at),
           "position " + std::to_string(read.positions.size()) + " names a block for " +
               std::to_string(present) + " of " + std::to_string(ces) + " chip enables");
    }
    // A partly filled row is kept, because callers compute an entry's byte offset from its
    // position index.
    read.positions.push_back(std::move(entries));
  }
  // Resumes at the empty row itself, or at leftover bytes too short for a row. Both kNoBlock and 0
  // pass as filler, and only the first stray block is noted.
  for (; at + 2 <= table.size(); at += 2) {
    const uint16_t word = platform::GetBe16(&table[at]);
    if (word != kNoBlock && word != 0) {
      note(first_byte + static_cast<uint32_t>(at), "block " + std::to_string(word) +
                                                       " stands past the table's last position " +
                                                       std::to_string(read.positions.size()));
      break;
    }
  }
  return read;
}

// Only a short page yields nullopt; every other mismatch is noted and the decoded page is still
// returned.
std::optional<PoolPage> ReadPoolPage(std::span<const uint8_t> data, uint32_t ces,
                                     uint32_t pages_per_block, const Note& note) {
  if (data.size() < kPoolBytes) {
    note(0, "the pool page holds " + std::to_string(data.size()) + " bytes, fewer than " +
                std::to_string(kPoolBytes));
    return std::nullopt;
  }
  if (data[0] != 0x80) note(0, "the pool header starts " + Hex(data[0]) + ", not 0x80");
  for (size_t i = 1; i < kPoolHeaderBytes; ++i) {
    if (data[i] != 0) {
      note(static_cast<uint32_t>(i), "the pool header byte " + std::to_string(i) + " is not 0");
      break;
    }
  }
  PoolPage pool;
  // The table's offset goes in as first_byte, so its notes count from the start of the page.
  pool.slc_blocks = ReadBlockTable(data.subspan(kPoolSlcTableOffset, kPoolBlockTableBytes),
                                   kPoolSlcTableOffset, ces, note);
  pool.free_blocks = ReadBlockTable(data.subspan(kPoolFreeTableOffset, kPoolBlockTableBytes),
                                    kPoolFreeTableOffset, ces, note);
  pool.group_a_pages = platform::GetBe16(&data[kPoolGroupACountOffset]);
  if (pool.group_a_pages == 0 || pool.group_a_pages > pages_per_block) {
    note(kPoolGroupACountOffset, "the group A map counts " + std::to_string(pool.group_a_pages) +
                                     " pages of a " + std::to_string(pages_per_block) +
                                     "-page block");
  }
  size_t clear = 0;
  // Bits past the block's last page are ignored, and a block with more pages than the bitmap has
  // bits is counted only as far as the bitmap reaches.
  const uint32_t mapped = std::min<uint32_t>(pages_per_block, kPoolGroupABitmapBytes * 8);
  for (uint32_t page = 0; page < mapped; ++page) {
    // A clear bit marks a group A page, so the clear bits must equal the stored count.
    if ((data[kPoolGroupABitmapOffset + page / 8] >> (page % 8) & 1) == 0) ++clear;
  }
  if (clear != pool.group_a_pages) {
    note(kPoolGroupABitmapOffset, "the group A bitmap clears " + std::to_string(clear) +
                                      " pages, its count says " +
                                      std::to_string(pool.group_a_pages));
  }
  for (size_t i = 0; i < 3; ++i) {
    const uint16_t word = platform::GetBe16(&data[kPoolConstantsOffset + 2 * i]);
    if (word != kPoolConstants[i]) {
      note(static_cast<uint32_t>(kPoolConstantsOffset + 2 * i),
           "the pool word " + std::to_string(i) + " is " + std::to_string(word) + ", not " +
               std::to_string(kPoolConstants[i]));
    }
  }
  for (size_t i = kPoolTailOffset; i < kPoolBytes; ++i) {
    if (data[i] != 0xFF) note(static_cast<uint32_t>(i), "the pool tail byte is not 0xFF");
  }
  return pool;
}

// Covers the second marker only; ReadPmtBlock tests the first one itself. The size test comes
// first so that a short page is never indexed.
bool CheckPmtInfoPage(std::span<const uint8_t> data, const Note& note) {
  if (data.size() < kPmtSecondMarkerOffset + 2 || data[kPmtSecondMarkerOffset] != 0xC3 ||
      data[kPmtSecondMarkerOffset + 1] != 0x3C) {
    note(kPmtSecondMarkerOffset, "the PMT information page lacks its marker 0xC3 0x3C");
    return false;
  }
  return true;
}

}  // namespace sim::check
