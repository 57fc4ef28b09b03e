/*
 * Lays out the LINF and FIRM pages in a zeroed local page and hands over the finished copy, so a
 * caller never sees a half-built one. Nothing here touches the device; WriteLinfPage and
 * WriteFirmwarePages write the result. Fields with a fixed byte order use the platform calls
 * directly, those that follow the device flag go through Put16.
 */
#include "normal/info_pages.h"

#include <cstring>

#include "pages/page_bytes.h"
#include "platform/byte_order.h"

namespace ze {

namespace {

constexpr uint32_t kLinfUnitPages = 64;
// A block of 192 pages is addressed as one of 256.
constexpr uint16_t kPagesCountedWide = 192;
constexpr uint16_t kWidePagesPerBlock = 256;
constexpr size_t kLinfUnitOffset = 5;
constexpr size_t kLinfFirstChecksum = 11;
constexpr size_t kLinfSecondChecksum = 15;

// The byte that makes bytes [0, at] sum to 0 modulo 256.
uint8_t ClosingByte(const InfoPage& page, size_t at) {
  // The sum wraps at 256. For block 0 the bytes before position 11 are just "LINF", 297 in total
  // or 41 after wrapping, so the closing byte is 215.
  uint8_t sum = 0;
  for (size_t i = 0; i < at; ++i) sum = static_cast<uint8_t>(sum + page[i]);
  return static_cast<uint8_t>(0 - sum);
}

void Put16(uint8_t* at, uint16_t value, bool big_endian) {
  if (big_endian) {
    platform::PutBe16(at, value);
  } else {
    platform::PutLe16(at, value);
  }
}

}  // namespace

bool BuildNormalLinfPage(uint16_t pages_per_block, uint16_t block, InfoPage* page,
                         std::string* reason) {
  const uint32_t pages =
      pages_per_block == kPagesCountedWide ? kWidePagesPerBlock : pages_per_block;
  if (pages < kLinfUnitPages) {
    SetPageReason(reason, "LINF: pages per block " + std::to_string(pages_per_block) +
                              " is below the 64-page unit");
    return false;
  }
  // 192 pages count as 256, so block 5 gives 4 x 5 = 20. At four units per block, block 16,383 is
  // the last that fits 16 bits.
  const uint32_t unit = pages / kLinfUnitPages * block;
  if (unit > 0xFFFF) {
    SetPageReason(reason, "LINF: the 64-page unit " + std::to_string(unit) + " of block " +
                              std::to_string(block) + " does not fit 16 bits");
    return false;
  }
  InfoPage p{};
  std::memcpy(p.data(), "LINF", 4);
  platform::PutBe16(&p[kLinfUnitOffset], static_cast<uint16_t>(unit));
  // The order matters: the second checksum covers the first. As bytes 0 to 11 already sum to 0 and
  // 12 to 14 are zero, byte 15 comes out as 0.
  p[kLinfFirstChecksum] = ClosingByte(p, kLinfFirstChecksum);
  p[kLinfSecondChecksum] = ClosingByte(p, kLinfSecondChecksum);
  *page = p;
  return true;
}

InfoPage BuildNormalFirmPage(const NormalFirmInputs& in) {
  InfoPage p{};
  std::memcpy(p.data(), "FIRM", 4);
  platform::PutLe32(&p[4], 1);
  platform::PutBe16(&p[8], kNormalFirmRecordSize);
  p[10] = 0x00;
  p[11] = 0x01;
  Put16(&p[12], static_cast<uint16_t>(in.sectors_per_page * 32u), in.big_endian);
  platform::PutLe16(&p[14], kNormalFirmEntryCountField);
  // For 8 sectors this is 264, stored as 0x08 0x01: the sector count, then a 1.
  platform::PutLe16(&p[16], static_cast<uint16_t>(in.sectors_per_page + 256u));
  platform::PutLe32(&p[20], kNormalFirmConstant);
  Put16(&p[24], in.block, in.big_endian);
  p[26] = 0;
  p[27] = in.sectors_per_page;
  for (size_t i = 0; i < kNormalFirmPageEntries; ++i) {
    Put16(&p[28 + 2 * i], static_cast<uint16_t>(kNormalFirmFirstEntry + i), in.big_endian);
  }
  return p;
}

}  // namespace ze
