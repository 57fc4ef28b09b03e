#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "preformat_api.h"

namespace preformat {

// What the build keeps of one CE's initial defect table header, in host order, whatever the
// header's layout. Filled by the defect table load; the later steps read it. Every count and
// page in it was checked against the page it came from.
struct IdbtDescriptor {
  static constexpr int kMaxPgtPages = 16;
  static constexpr uint16_t kNoPage = 0xFF;  // a block mapping page address of 255: none
  // Version 0x12's further block-mapping pages, or the older layout's page table.
  static constexpr int kMaxTablePages = 76;

  struct Group {
    std::array<uint8_t, 48> record{};  // the header's group record, 16-bit fields in host order
    uint16_t mappingBlock = 0;         // the block mapping page of the group
    uint16_t mappingPage = kNoPage;    // kNoPage: the group keeps no page of its own
    uint8_t tableSectors = 0;          // sectors read of its mapping page (1 to 8)
    uint16_t sectorMapBytes = 0;       // the page map follows the sector map
    uint16_t blockMapOffset = 0;       // the block map's place in the mapping page
    bool inUse = false;
    uint32_t capacity = 0;  // 512-byte sectors
    uint16_t firstGoodPage = 0;
    uint16_t goodPageRun = 0;
    // From the SLC table of a three-bit-cell flash with page groups (0 otherwise): the blocks
    // the group's SLC block map takes (bit clear), and how many of them the SLC bitmap holds
    // good, the length of the group's SLC block list in the table image.
    uint16_t slcMapBlocks = 0;
    uint16_t slcBlocks = 0;
  };

  uint16_t blockCount = 0;
  uint16_t goodBlocks = 0;
  uint16_t badBlocks = 0;
  uint16_t pagesPerBlock = 0;
  uint16_t sectorsPerPage = 0;  // 1 to 16: a page read is at most 8,192 bytes
  uint8_t pageGroupCount = 0;   // 1 to 4
  uint8_t layoutVersion = 0;    // 0x11, 0x12 or older
  uint8_t flags = 0;            // header byte 6: 0x20 = a bad-column table is kept
  uint8_t modeByte = 0;         // 0x45 ('E'): SLC-only mode
  std::array<NftlPinfLocation, 2> pinf{};
  // The header's table blocks: 1-plane, 2-plane, soft-ECC, and the analysis's block at 238.
  std::array<uint16_t, 4> systemBlocks{};
  uint16_t secondDefectBlock = 0;  // the second defect-table block the header names
  uint16_t idbtBlock = 0;          // from IDBTAddress
  uint16_t slcIdbtBlock = 0;
  uint16_t slcIdbtPage = 0;
  uint16_t badColumnPage = 0;
  std::array<uint16_t, kMaxPgtPages> pgtPages{};
  uint8_t pgtPageCount = 0;    // 2 for the current layout, 16 for the older
  uint16_t pgtPageLength = 0;  // 4,096 or 2,048 bytes
  bool pmtInfoInIdbt = false;  // the older layout keeps the PMT information in the table
  std::array<Group, PREFORMAT_MAX_PAGE_GROUPS> groups{};
  std::array<uint16_t, kMaxTablePages> tablePages{};
  uint8_t tablePageCount = 0;
  uint32_t usableCapacity = 0;                                  // 512-byte sectors
  std::vector<uint8_t> sideBuffer = std::vector<uint8_t>(512);  // the older layout's extension

  static constexpr uint8_t kFlagBadColumnTable = 0x20;
  static constexpr uint8_t kSlcOnlyMode = 0x45;
  static constexpr uint8_t kLayoutCurrent = 0x11;
  static constexpr uint8_t kLayoutExtraMaps = 0x12;

  bool OlderLayout() const {
    return layoutVersion != kLayoutCurrent && layoutVersion != kLayoutExtraMaps;
  }
  bool BadColumnTable() const { return (flags & kFlagBadColumnTable) != 0; }
  bool SlcOnly() const { return modeByte == kSlcOnlyMode; }
  size_t PageBytes() const { return size_t{sectorsPerPage} * 512; }
};

}  // namespace preformat
