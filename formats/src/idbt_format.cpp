/*
 * Edits and checks IDBT header bytes in place: bad-block bits and their count, the date and the
 * checksum. Bytes below kChecksum must be final before SetChecksum runs, because it sums them as
 * they stand.
 */
#include "formats/idbt_format.h"

#include "platform/byte_order.h"

namespace sorting::idbt {

bool ChecksumValid(const uint8_t* header) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kHeaderBytes; ++i) sum = static_cast<uint8_t>(sum + header[i]);
  return sum == 0;
}

void SetChecksum(uint8_t* header) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kChecksum; ++i) sum = static_cast<uint8_t>(sum + header[i]);
  // The negated sum brings the total to 0 modulo 256: a sum of 0xF5 stores 0x0B.
  header[kChecksum] = static_cast<uint8_t>(-sum);
}

bool BlockMarked(const uint8_t* header_page, uint32_t block) {
  // Out of range counts as marked, so MarkBlock returns false before it could write past the
  // bitmap.
  if (block >= kMaxBlocks) return true;
  return (header_page[kBitmap + block / 8] >> (block % 8) & 1) != 0;
}

bool MarkBlock(uint8_t* header_page, uint32_t block) {
  if (BlockMarked(header_page, block)) return false;
  header_page[kBitmap + block / 8] =
      static_cast<uint8_t>(header_page[kBitmap + block / 8] | 1u << (block % 8));
  return true;
}

void MarkBlockCounted(uint8_t* header_page, uint32_t block) {
  if (!MarkBlock(header_page, block)) return;
  platform::PutBe16(header_page + kBadBlocks,
                    static_cast<uint16_t>(platform::GetBe16(header_page + kBadBlocks) + 1));
}

void PutDate(uint8_t* header, unsigned year, unsigned month, unsigned day) {
  // 9 May 2024 becomes 0x07E80509, stored as 09 05 E8 07.
  platform::PutLe32(header + kDate, (year << 16) + (month << 8) + day);
}

uint32_t GroupCapacity(const uint8_t* header, size_t group) {
  return platform::GetLe32(header + kPageGroups + kPageGroupBytes * group + kGroupCapacity);
}

}  // namespace sorting::idbt
