/*
 * Builds fixed-layout byte records for flash parts: a project record from the id groups of two
 * channels, an SSD record, and an organisation record computed from a part's geometry. Each
 * builder starts from a zeroed record, so bytes it does not assign stay zero. Only
 * BuildFlashOrganisation can refuse its input, and it does so before touching the caller's record.
 */
#include "station/device/flash_config_records.h"

#include "platform/byte_order.h"

namespace station {

namespace {

struct PagesPerBlockCode {
  uint32_t pages;
  uint8_t flag;   // byte 4
  uint16_t word;  // bytes 14..15, little-endian
  uint8_t code;   // byte 9
};
// word is the page count with its two bytes swapped: 384 is 0x0180, listed as 0x8001, and the
// little-endian store leaves 01 80 in the record. code is the base-2 logarithm rounded up, so 192
// and 256 share 8. A new row must keep both relations.
constexpr PagesPerBlockCode kPagesPerBlockCodes[] = {
    {32, 0x20, 0x2000, 5}, {64, 0x40, 0x4000, 6}, {128, 0x80, 0x8000, 7},
    {192, 0, 0xC000, 8},   {256, 0, 0x0001, 8},   {384, 0, 0x8001, 9},
    {512, 0, 0x0002, 9},   {768, 0, 0x0003, 10},  {1024, 0, 0x0004, 10},
};
// Each code is the page size divided by 256, so 32768 is the largest power of two whose code fits
// the byte.
constexpr std::pair<uint32_t, uint8_t> kPageSizeCodes[] = {{512, 2},   {2048, 8},   {4096, 16},
                                                           {8192, 32}, {16384, 64}, {32768, 128}};

// Gives 512 for 1000, and 0 for 0. Comparing with half the value keeps the doubling from
// overflowing.
uint32_t LargestPowerOfTwoNotAbove(uint32_t value) {
  uint32_t power = 1;
  while (power <= value / 2) power *= 2;
  return value == 0 ? 0 : power;
}

constexpr std::array<uint8_t, 13> kSsdHead = {0, 32, 70, 25, 129, 0, 0, 0, 0, 0, 0, 0, 3};
constexpr std::array<uint8_t, 12> kSsdTimings = {32, 64, 32, 32, 32, 32, 32, 32, 64, 0, 0, 0};
constexpr std::array<uint8_t, 7> kDumpSsdTail = {85, 85, 10, 2, 2, 11, 9};
constexpr size_t kSsdSegmentByte = 2;

}  // namespace

// Only the first two characters count, in upper case. Shorter or unlisted text gives 0.
uint8_t MakerCodeOf(const std::string& id_text) {
  const std::string maker = id_text.substr(0, 2);
  if (maker == "2C") return 0x50;
  if (maker == "98" || maker == "45") return 0x30;
  if (maker == "AD") return 0x20;
  if (maker == "89") return 0x10;
  return 0;
}

ProjectRecord BuildProjectRecord(const IdGroup& channel0, const IdGroup& channel1) {
  ProjectRecord r{};
  r[0] = 4;
  r[1] = 18;
  for (size_t i = 0; i < kIdGroupSize; ++i) {
    r[kProjectGroupsChannel0 + i] = channel0[i];
    r[kProjectGroupsChannel1 + i] = channel1[i];
  }
  r[124] = 1;
  r[125] = 16;
  r[130] = 86;
  return r;
}

SsdRecord BuildDumpSsdRecord(uint8_t segment) {
  SsdRecord r{};
  size_t at = 0;
  for (uint8_t b : kSsdHead) r[at++] = b;
  for (uint8_t b : kSsdTimings) r[at++] = b;
  for (uint8_t b : kDumpSsdTail) r[at++] = b;
  // Written after the copy loops because it replaces the byte that kSsdHead put there. The three
  // tables fill 32 bytes in a row.
  r[kSsdSegmentByte] = segment;
  return r;
}

// A die count of blocks that is no power of two is rounded up to the next one, and a single gap is
// taken off the whole total. For 2132 blocks and 2 dies, p is 4096, the gap 1964 gives l = 1024,
// and the result is 7168. For 1500 blocks the gap 548 gives 512, which is dropped, so two dies
// make 4096.
uint32_t TotalBlocks(uint32_t blocks_per_die, uint32_t dies) {
  if ((blocks_per_die & (blocks_per_die - 1)) == 0) return blocks_per_die * dies;
  const uint32_t p = 2 * LargestPowerOfTwoNotAbove(blocks_per_die);
  uint32_t l = LargestPowerOfTwoNotAbove(p - blocks_per_die);
  if (l < 1024) l = 0;
  return p * dies - l;
}

bool BuildFlashOrganisation(const PartGeometry& part, OrganisationRecord* record) {
  const PagesPerBlockCode* pages = nullptr;
  for (const PagesPerBlockCode& entry : kPagesPerBlockCodes) {
    if (entry.pages == part.pages_per_block) pages = &entry;
  }
  uint8_t page_code = 0;
  for (const auto& [size, code] : kPageSizeCodes) {
    if (size == part.page_size) page_code = code;
  }
  if (pages == nullptr || page_code == 0 || record == nullptr) return false;
  const uint32_t total = TotalBlocks(part.blocks_per_die, part.dies);
  // The total is later stored in 16 bits, so this limit must not exceed 65536.
  if (total >= kOrganisationBlockLimit) return false;
  OrganisationRecord r{};
  r[0] = 18;
  r[1] = 1;
  uint8_t flags = 0;
  if (part.cache) flags |= 0x40;
  if (part.copy_back) flags |= 0x20;
  if (part.interface_value == 1) {
    flags |= 0x08;
  } else if (part.interface_value == 2) {
    flags |= 0x10;
  } else if (part.interface_value != 0) {
    flags |= 0x18;
  }
  if (part.multi_plane) flags |= 0x04;
  r[2] = flags;
  const uint8_t thousands = static_cast<uint8_t>(total / 1024);
  // At least 1, since the next line divides by it. A total of 7168 gives 7 units of 1024 and block
  // code 0; 1500 gives one unit of 1500 and code 1.
  r[3] = thousands == 0 ? 1 : thousands;
  const uint32_t per_unit = total / r[3];
  uint8_t block_code = 0;
  if (per_unit > 1024 && per_unit <= 2048) block_code = 1;
  if (per_unit == 4096) block_code = 2;
  if (per_unit == 8192) block_code = 3;
  if (per_unit == 16384) block_code = 4;
  r[4] = static_cast<uint8_t>(block_code | pages->flag | 0x10);
  r[5] = page_code;
  r[6] = static_cast<uint8_t>(part.spare_size & 0xFF);
  // Two values share the byte, so column_cycles must stay below 16 or it spills into the row half:
  // 3 and 2 give 0x32. Byte 11 is packed the same way.
  r[7] = static_cast<uint8_t>(part.row_cycles * 16 + part.column_cycles);
  r[8] = static_cast<uint8_t>(part.planes & 0x0F);
  r[9] = pages->code;
  r[10] = part.maker_code;
  r[11] = static_cast<uint8_t>(part.chip_enables * 16 + part.channels);
  r[12] = static_cast<uint8_t>(part.spare_size >> 8);
  platform::PutLe16(&r[14], pages->word);
  platform::PutBe16(&r[16], static_cast<uint16_t>(total));
  *record = r;
  return true;
}

}  // namespace station
