#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// One CE's initial bad-block table header as the table builder uses it: the fields of the header
// page read out of their big-endian (16-bit) and little-endian (capacity) form, every count and
// offset checked against the page it came from, so no later step indexes past a table.
namespace preformat::load {

enum class IdbtLayout : uint8_t {
  kCurrent,           // version 0x11
  kCurrentExtraMaps,  // version 0x12: further block-mapping pages listed in the header
  kOlder,             // any other version: page maps and tables in a run of pages
};

inline constexpr uint8_t kLayoutVersionCurrent = 0x11;
inline constexpr uint8_t kLayoutVersionExtraMaps = 0x12;
inline constexpr size_t kMaxPageGroups = 4;
inline constexpr size_t kMaxPgtPages = 16;
// A page read never asks for more than the builder's page data buffer holds.
inline constexpr size_t kMaxReadBytes = 8192;
inline constexpr size_t kSectorBytes = 512;
// A mapping page of the current layouts; BMT reads carry the group's sector count.
inline constexpr size_t kMappingPageBytes = 4096;

// Where the layouts beyond the common header keep their page lists (offsets of the header page).
// Version 0x12: a count byte, then that many 16-bit page addresses (in sectors) of further
// block-mapping pages, ending before the checksum byte.
inline constexpr size_t kExtraMapCount = 358;
inline constexpr size_t kExtraMapList = 359;
inline constexpr size_t kMaxExtraMaps = (511 - kExtraMapList) / 2;
// The older layout: a count byte, the page table (16-bit page addresses in sectors) and the
// 128-byte extension that is kept in the descriptor's side buffer.
inline constexpr size_t kOlderPageCount = 297;
inline constexpr size_t kOlderPageTable = 298;
inline constexpr size_t kOlderExtension = 384;
inline constexpr size_t kOlderExtensionBytes = 128;
inline constexpr size_t kMaxOlderPages = (kOlderExtension - kOlderPageTable) / 2;
// Sorting-mode byte value of a table sorted for SLC use only ('E').
inline constexpr uint8_t kSlcOnlyMode = 0x45;
// Header page address value meaning "no block-mapping page of its own".
inline constexpr uint16_t kNoMappingPage = 255;

// A 6-byte information-block location: device, block, page, sector offset.
struct InfoBlockLocation {
  uint8_t device = 0xFF;
  uint16_t block = 0xFFFF;
  uint16_t page = 0xFFFF;
  uint8_t sector = 0xFF;
};

struct PageGroupEntry {
  std::array<uint8_t, 48> record{};  // the header's group record, 16-bit words in host order
  uint16_t mapping_page = 0;         // page address in sectors of its block-mapping page
  uint8_t table_sectors = 0;         // sectors read per mapping page (1 to 8)
  uint16_t sector_map_bytes = 0;     // the sector mapping table at the page's start
  uint16_t block_map_offset = 0;     // where the block mapping table starts in the page
  bool in_use = false;
  uint32_t capacity = 0;  // 512-byte sectors
  // Filled from the page map once the mapping page is read.
  uint16_t first_good_page = 0;
  uint16_t good_page_run = 0;
};

struct IdbtDescriptor {
  IdbtLayout layout = IdbtLayout::kCurrent;
  uint8_t version = 0;
  uint16_t total_blocks = 0;
  uint16_t good_blocks = 0;
  uint16_t bad_blocks = 0;
  uint16_t pages_per_block = 0;
  uint8_t sectors_per_page = 0;
  uint16_t header_page_address = 0;  // in sectors
  uint8_t page_group_count = 0;      // 1 to 4
  uint8_t sorting_flags = 0;
  uint8_t sorting_mode = 0;
  std::array<InfoBlockLocation, 2> info_blocks{};
  uint16_t idbt_block = 0;          // the CE's table block (from the caller's address table)
  uint16_t second_table_block = 0;  // the other defect-table block the header names
  uint16_t slc_idbt_block = 0;
  uint16_t slc_idbt_page = 0;  // in pages
  uint16_t soft_ecc_block = 0;
  uint16_t bad_column_page = 0;                    // in pages
  std::array<uint16_t, kMaxPgtPages> pgt_pages{};  // in pages
  uint8_t pgt_page_count = 0;
  uint16_t pgt_page_bytes = 0;
  bool pmt_info_in_idbt = false;
  std::array<PageGroupEntry, kMaxPageGroups> groups{};
  uint32_t usable_capacity = 0;
  // Version 0x12: further block-mapping pages; older layout: its page table.
  std::array<uint16_t, kMaxExtraMaps> extra_pages{};  // in pages
  uint8_t extra_page_count = 0;
  std::array<uint8_t, 512> side_buffer{};  // the older layout's extension, zero-padded

  bool bad_column_table() const { return (sorting_flags & 0x20) != 0; }
  bool slc_only() const { return sorting_mode == kSlcOnlyMode; }
  // Bytes of one page read: the sectors of a page, at most the page data buffer.
  size_t page_read_bytes() const { return size_t{sectors_per_page} * kSectorBytes; }
};

// The signature check alone: bytes 0 to 3 are "IDBT".
bool HasIdbtSignature(std::span<const uint8_t> page);

// Reads the header page of one CE into `out`. `idbt_block` is the CE's table block from the
// caller's address table (it replaces the SLC table block the header names when they differ).
// False with `reason` naming the field when the page is short, the signature is missing, or a
// count or address would take a later step outside a page or a table.
bool ParseIdbtHeader(std::span<const uint8_t> page, uint16_t idbt_block, IdbtDescriptor* out,
                     std::string* reason);

// Index of the first good (clear) bit of a page map of `pages` bits and the run of good pages
// from there; both 0 when no page is good.
void GoodPageRun(std::span<const uint8_t> page_map, uint16_t pages, uint16_t* first, uint16_t* run);

}  // namespace preformat::load
