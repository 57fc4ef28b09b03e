#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "preformat_api.h"

namespace preformat {

// What the build keeps of one CE's initial defect table header, in host order, whatever the
// header's layout. Filled by the defect table load; the later steps read it.
struct IdbtDescriptor {
  static constexpr int kMaxPgtPages = 16;
  static constexpr uint16_t kNoPage = 0xFF;  // a block mapping page address of 255: none

  struct Group {
    std::array<uint8_t, 48> record{};  // the header's group record, 16-bit fields in host order
    uint16_t mappingBlock = 0;         // the block mapping page of the group
    uint16_t mappingPage = kNoPage;
    uint16_t firstGoodPage = 0;
    uint16_t goodPageRun = 0;
    uint16_t slcBlocks = 0;
    uint16_t slcBlocksUsed = 0;
  };

  uint16_t blockCount = 0;
  uint16_t pagesPerBlock = 0;
  uint16_t sectorsPerPage = 0;
  uint8_t pageGroupCount = 0;  // 1 to 4
  uint8_t layoutVersion = 0;   // 0x11, 0x12 or older
  uint8_t flags = 0;           // header byte 6: 0x20 = a bad-column table is kept
  uint8_t modeByte = 0;        // 0x45 ('E'): SLC-only mode
  std::array<NftlPinfLocation, 2> pinf{};
  std::array<uint16_t, 4> systemBlocks{};
  uint16_t secondDefectBlock = 0;  // the second defect-table block the header names
  uint16_t idbtBlock = 0;          // from IDBTAddress
  uint16_t slcIdbtBlock = 0;
  uint16_t slcIdbtPage = 0;
  std::array<uint16_t, kMaxPgtPages> pgtPages{};
  uint8_t pgtPageCount = 0;    // 2 for the current layout, 16 for the older
  uint16_t pgtPageLength = 0;  // 4,096 or 2,048 bytes
  bool pmtInfoInIdbt = false;  // the older layout keeps the PMT information in the table
  std::array<Group, PREFORMAT_MAX_PAGE_GROUPS> groups{};
  std::vector<uint8_t> sideBuffer = std::vector<uint8_t>(512);  // the older layout's extension

  static constexpr uint8_t kFlagBadColumnTable = 0x20;
  static constexpr uint8_t kSlcOnlyMode = 0x45;
};

}  // namespace preformat
