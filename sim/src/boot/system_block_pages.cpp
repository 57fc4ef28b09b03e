/*
 * Decodes and checks the three kinds of system block page from raw bytes, without touching the
 * flash. The LINF functions find a record and turn its unit and page into a block and page; the
 * PINF and FIRM functions then judge the pages reached from there. Each check tests the size
 * before it indexes, and most failures come with a reason for the caller to pass on.
 */
#include "system_block_pages.h"

#include <algorithm>
#include <numeric>

#include "platform/byte_order.h"
#include "sim/device_choices.h"

namespace sim::boot {

namespace {

constexpr size_t kMagicSize = 4;
constexpr size_t kLinfUnitOffset = 5;
constexpr size_t kLinfPageOffset = 7;
constexpr size_t kLinfFirstSum = 11;   // bytes 0..9 and this one sum to 0
constexpr size_t kLinfSecondSum = 15;  // bytes 0..15 sum to 0
constexpr size_t kPinfVersionOffset = 4;
constexpr size_t kFirmRecordLengthOffset = 8;
static_assert(kLinfSecondSum < choice::kBootLinfRecordSize);
static_assert(kLinfUnitOffset + 2 == kLinfPageOffset);
static_assert(choice::kBootLinfPageSize % choice::kBootLinfSlotStep == 0);
static_assert(choice::kBootFirmLongRecord <= choice::kBootFirmPageSize);

// The sum runs in unsigned int and is cut to its low byte, which gives it modulo 256: bytes adding
// up to 512 yield 0.
uint8_t SumOf(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// The literal's type holds four letters and the terminator; only the letters are compared.
bool StartsWith(std::span<const uint8_t> bytes, const char (&magic)[kMagicSize + 1]) {
  return bytes.size() >= kMagicSize && std::equal(bytes.begin(), bytes.begin() + kMagicSize, magic);
}

}  // namespace

std::optional<LinfRecord> DecodeLinfRecord(std::span<const uint8_t> slot) {
  if (slot.size() < choice::kBootLinfRecordSize || !StartsWith(slot, "LINF")) return std::nullopt;
  // Byte 10 (the flash class) lies outside the first checksum.
  if (static_cast<uint8_t>(SumOf(slot.first(10)) + slot[kLinfFirstSum]) != 0 ||
      SumOf(slot.first(kLinfSecondSum + 1)) != 0) {
    return std::nullopt;
  }
  return LinfRecord{platform::GetBe16(&slot[kLinfUnitOffset]),
                    platform::GetBe16(&slot[kLinfPageOffset])};
}

std::optional<LinfRecord> FindLinfRecord(std::span<const uint8_t> page) {
  const size_t end = std::min(page.size(), choice::kBootLinfPageSize);
  // The bound makes sure a whole record fits before the end. A slot with the magic but a wrong
  // checksum is passed over, so a good copy in a later slot still counts.
  for (size_t at = 0; at + choice::kBootLinfRecordSize <= end; at += choice::kBootLinfSlotStep) {
    if (std::optional<LinfRecord> record = DecodeLinfRecord(page.subspan(at))) return record;
  }
  return std::nullopt;
}

bool PinfPageOf(const LinfRecord& record, uint32_t pages_per_block, uint64_t blocks,
                PageInBlock* where, std::string* reason) {
  // A 192-page block is addressed as if it had 256 pages.
  const uint32_t counted = pages_per_block == 192 ? 256 : pages_per_block;
  // Fewer pages than one unit would make units_per_block 0 and the divisions below invalid.
  if (counted < choice::kBootPageUnit) {
    *reason = "a block of " + std::to_string(pages_per_block) +
              " pages holds no whole 64-page unit, so the LINF record names no PINF page";
    return false;
  }
  if (record.pinf_page_in_unit >= choice::kBootPageUnit) {
    *reason = "the LINF record's page " + std::to_string(record.pinf_page_in_unit) +
              " within its 64-page unit is not below 64";
    return false;
  }
  // With 256 pages a block has 4 units: unit 10 with page 5 gives block 10 / 4 = 2 and page 2 * 64
  // + 5 = 133.
  const uint32_t units_per_block = counted / choice::kBootPageUnit;
  const uint32_t block = record.pinf_unit / units_per_block;
  const uint32_t page =
      record.pinf_unit % units_per_block * choice::kBootPageUnit + record.pinf_page_in_unit;
  if (block >= blocks) {
    *reason = "the LINF record names PINF block " + std::to_string(block) + ", past the chip's " +
              std::to_string(blocks) + " blocks";
    return false;
  }
  // Matters for 192-page blocks, which are counted as 4 units but hold 3: unit 3 with page 0 gives
  // page 192 of block 0, which does not exist.
  if (page >= pages_per_block) {
    *reason = "the LINF record names PINF page " + std::to_string(page) + ", past the block's " +
              std::to_string(pages_per_block) + " pages";
    return false;
  }
  *where = PageInBlock{block, page};
  return true;
}

bool CheckPinfPage(std::span<const uint8_t> page, std::string* reason) {
  if (page.size() < choice::kBootPinfPageSize || !StartsWith(page, "PINF")) {
    *reason = "the PINF page does not start with \"PINF\"";
    return false;
  }
  if (page[kPinfVersionOffset] != choice::kBootPinfVersion) {
    *reason = "the PINF page has version " + std::to_string(page[kPinfVersionOffset]) + ", not " +
              std::to_string(choice::kBootPinfVersion);
    return false;
  }
  // The checksum byte is part of the sum, so a sound page totals 0 modulo 256.
  if (const uint8_t sum = SumOf(page.first(choice::kBootPinfPageSize)); sum != 0) {
    *reason = "the PINF page's 512 bytes sum to " + std::to_string(sum) + " modulo 256, not 0";
    return false;
  }
  return true;
}

bool IsFirmPage(std::span<const uint8_t> page) {
  return StartsWith(page, "FIRM");
}

bool DecodeFirmPage(std::span<const uint8_t> page, std::vector<uint16_t>* entries,
                    std::string* reason) {
  if (page.size() < choice::kBootFirmPageSize || !IsFirmPage(page)) {
    *reason = "the FIRM page does not start with \"FIRM\"";
    return false;
  }
  // The length comes from the page and bounds the loop below, so only the two known values pass;
  // the static_assert on the long form keeps the loop inside the page.
  const uint16_t length = platform::GetBe16(&page[kFirmRecordLengthOffset]);
  if (length != choice::kBootFirmLongRecord && length != choice::kBootFirmShortRecord) {
    *reason = "the FIRM record length " + std::to_string(length) + " is neither " +
              std::to_string(choice::kBootFirmLongRecord) + " nor " +
              std::to_string(choice::kBootFirmShortRecord);
    return false;
  }
  entries->clear();
  for (size_t at = choice::kBootFirmEntriesOffset; at < length; at += 2) {
    const uint16_t entry = platform::GetBe16(&page[at]);
    // Unused positions are dropped without a gap, so the first result is the first page in use,
    // the one the boot check reads code from.
    if (entry != choice::kBootFirmUnusedEntry) entries->push_back(entry);
  }
  // Success therefore promises at least one entry.
  if (entries->empty()) {
    *reason = "the FIRM page lists no firmware page";
    return false;
  }
  return true;
}

}  // namespace sim::boot
