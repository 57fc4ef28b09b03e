#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "table_pages.h"

// The system block's pages as the controller reads them after the boot: the LINF locator record,
// the PINF page with its descriptor lists, and the FIRM page. Pure functions over page bytes;
// problems go to `note` with their byte offsets.
namespace sim::check {

inline constexpr size_t kLinfRecordBytes = 24;
inline constexpr size_t kLinfSlotStep = 128;
inline constexpr size_t kLinfPageBytes = 3072;

// Where a LINF record says the PINF page is.
struct LinfRecord {
  uint16_t unit = 0;          // 64-page unit of the PINF page
  uint16_t page_in_unit = 0;  // its page modulo 64
};
// The record at the start of `slot`: "LINF", byte 4 and 9 zero, bytes 0..9 with byte 11 and
// bytes 0..15 summing to 0. Nullopt (nothing noted) when the slot holds no "LINF"; a damaged
// record is noted.
std::optional<LinfRecord> ReadLinfRecord(std::span<const uint8_t> slot, uint32_t first_byte,
                                         const Note& note);
// The block and page of the PINF page: (pages per block / 64) units a block, 192 pages counted as
// 256. Nullopt when they lie outside a block of `pages` pages or past `blocks`.
struct BlockPage {
  uint32_t block = 0;
  uint32_t page = 0;
};
std::optional<BlockPage> PinfPlace(const LinfRecord& record, uint32_t pages, uint32_t blocks);

// One system block of the NFTL summary's list: {device, block, LINF page, sector offset}.
struct SystemBlockEntry {
  uint8_t device = 0;
  uint16_t block = 0;
  uint16_t linf_page = 0;
};

// The NFTL summary (type 1 of list B, 40 bytes): {type, length, 16-bit zones, 32-bit capacity,
// CEs, byte, channels, banks, 16-bit system block, 16-bit FIRM page, the first 12 bytes of the
// system block list}.
inline constexpr uint32_t kSummaryCapacity = 4;
inline constexpr uint32_t kSummarySystemBlock = 12;
inline constexpr uint32_t kSummaryFirmPage = 14;
inline constexpr uint32_t kSummaryList = 16;
struct NftlSummary {
  uint32_t at = 0;  // the descriptor's first byte in the page
  uint32_t capacity = 0;
  uint16_t system_block = 0;
  uint16_t firm_page = 0;
  std::vector<SystemBlockEntry> system_blocks;  // up to the first entry whose device is 0xFF
};

// A table of the system block located by a descriptor: {16-bit block, 16-bit page, the first
// byte of the next system block entry, device, 16-bit length} after the descriptor's two head
// bytes. List A lays its descriptors {length, type}, list B {type, length}.
inline constexpr uint32_t kLocationBlock = 2;
inline constexpr uint32_t kLocationPage = 4;
inline constexpr uint32_t kLocationNext = 6;
inline constexpr uint32_t kLocationDevice = 7;
inline constexpr uint8_t kLocationBytes = 10;
inline constexpr uint8_t kDowngradeLocationType = 9;  // list B: the "_WK_" page
inline constexpr uint8_t kLbctLocationType = 12;      // list B: the "LBCT" page
struct TableLocation {
  char list = 'A';
  uint8_t type = 0;
  uint32_t at = 0;  // the descriptor's first byte in the page
  uint16_t block = 0;
  uint16_t page = 0;
  uint8_t next = 0;
  uint8_t device = 0;
};

// What the PINF page tells the checker.
struct PinfPage {
  std::optional<NftlSummary> summary;
  std::optional<uint32_t> ecc_capacity;  // the ECC block of list B (type 0), 32-bit at 8
  uint32_t ecc_capacity_byte = 0;        // where it lies in the page
  std::vector<TableLocation> locations;
  std::optional<std::string> serial;  // the serial text, when the page carries one
};
inline constexpr size_t kPinfBytes = 512;
// The 512-byte PINF page: "PINF", version 0x11, the bytes summing to 0, every head offset inside
// the page, the texts inside it, list A ({total, count}), the PROG descriptor and list B ({total
// low, count, total high, 0}) whose descriptors are {type, length} and fill the list exactly.
// Nullopt when the page is no PINF page at all.
std::optional<PinfPage> ReadPinfPage(std::span<const uint8_t> page, const Note& note);

// The FIRM page: "FIRM", 32-bit 1 (little-endian), record length 92, the system block's number
// at 24, 32 page entries from 28 (0xFFFF unused), each inside the block. Nullopt when it lists
// no page.
inline constexpr size_t kFirmBytes = 512;
inline constexpr uint32_t kFirmBlock = 24;
inline constexpr uint32_t kFirmEntries = 28;
struct FirmPage {
  uint16_t block = 0;
  std::vector<uint16_t> pages;  // the entries in use, in their order
};
std::optional<FirmPage> ReadFirmPage(std::span<const uint8_t> page, uint32_t pages,
                                     const Note& note);

// Every 128-byte slot of the LINF page (within its first 3,072 bytes) repeats the record of
// `first_slot`: a slot that differs is noted at its first differing byte.
void CheckLinfSlots(std::span<const uint8_t> page, size_t first_slot, const Note& note);

}  // namespace sim::check
