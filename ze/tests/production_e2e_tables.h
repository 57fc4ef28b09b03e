#pragma once

// The LDBT, the L2P zone pages and the SLC block pages of a produced drive, read from its
// simulated flash with a decoding of their own (nothing shared with the table builder): the first
// system block is the block of channel 0, chip enable 0 whose pages carry the LDBT spare mark,
// and it holds the L2P pages too. The checks name every bad block the tables keep in use.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nand_array.h"
#include "sim/drive_config.h"
#include "sim/nand_config.h"

namespace ze::testing {

// What the first system block holds, per CE index: the blocks its LDBT marks bad, and the blocks
// the zone pages and the SLC block pages list.
struct E2eTables {
  uint32_t block = 0;  // the first system block
  std::map<uint32_t, std::set<uint32_t>> ldbt_bad;
  std::map<uint32_t, std::set<uint32_t>> zone_blocks;
  std::map<uint32_t, std::set<uint32_t>> slc_blocks;
  uint32_t zone_pages = 0;
};

namespace e2e_tables {

inline constexpr size_t kSpareBytes = 512;
inline constexpr uint8_t kLdbtSpareMark = 0xCF;
inline constexpr size_t kLdbtCeByte = 7;
inline constexpr size_t kLdbtBitmapOffset = 512;
inline constexpr size_t kLdbtBitmapBytes = 2048;
inline constexpr uint8_t kL2pSpareMark = 0xBF;
inline constexpr size_t kL2pOneByte = 3;
inline constexpr size_t kL2pKindByte = 7;
inline constexpr uint8_t kZoneKind = 0;
inline constexpr uint8_t kSlcKind = 2;
inline constexpr size_t kSlcTableBytes = 1024;
inline constexpr uint32_t kSearchedBlocks = 32;

inline bool IsLdbtPage(const std::vector<uint8_t>& raw, size_t page_size) {
  return std::memcmp(raw.data(), "LDBT0000", 8) == 0 && raw[page_size] == kLdbtSpareMark &&
         std::memcmp(&raw[page_size + 1], "LDBT", 4) == 0;
}

// The kind of an L2P page (zone, reserve pool, SLC blocks); -1 for any other page.
inline int L2pKind(const std::vector<uint8_t>& raw, size_t page_size) {
  if (raw[page_size] != kL2pSpareMark || raw[page_size + kL2pOneByte] != 1) return -1;
  return raw[page_size + kL2pKindByte];
}

// Adds the block numbers of the first `bytes` bytes of the page to the lists of their CEs:
// 16-bit big-endian, position by position, CE by CE; 0xFFFF is empty.
inline void AddBlockTable(const std::vector<uint8_t>& raw, size_t bytes, uint32_t ces,
                          std::map<uint32_t, std::set<uint32_t>>* lists) {
  for (size_t entry = 0; 2 * entry + 1 < bytes; ++entry) {
    const uint32_t value = uint32_t{raw[2 * entry]} << 8 | raw[2 * entry + 1];
    if (value != 0xFFFF) (*lists)[static_cast<uint32_t>(entry % ces)].insert(value);
  }
}

}  // namespace e2e_tables

// Reads the tables of the drive in `folder`; false with the reason when the flash holds no LDBT
// in the first blocks of channel 0, chip enable 0.
inline bool ReadE2eTables(const std::string& folder, uint32_t ces, E2eTables* tables,
                          std::string* reason) {
  using namespace e2e_tables;
  sim::DriveConfig config;
  if (!sim::LoadDriveConfig(folder, &config, reason)) return false;
  std::unique_ptr<sim::NandArray> array =
      sim::NandArray::Open(folder, config.flash, config.nand, reason);
  if (array == nullptr) return false;
  const size_t page_size = config.flash.page_size;
  std::vector<uint8_t> raw(page_size + kSpareBytes);
  std::vector<uint32_t> failed;
  auto read = [&](uint32_t block, uint32_t page) {
    return array->Read({{0, 0, block}, page}, 0, false, raw, &failed) == sim::NandOutcome::kDone;
  };
  for (uint32_t block = 0; block < kSearchedBlocks && block < config.flash.blocks; ++block) {
    if (!read(block, 0) || !IsLdbtPage(raw, page_size)) continue;
    tables->block = block;
    for (uint32_t page = 0; page < config.flash.pages_per_block; ++page) {
      if (!read(block, page)) continue;
      if (IsLdbtPage(raw, page_size)) {
        std::set<uint32_t>& bad = tables->ldbt_bad[raw[page_size + kLdbtCeByte]];
        for (uint32_t b = 0; b < kLdbtBitmapBytes * 8; ++b) {
          if ((raw[kLdbtBitmapOffset + b / 8] >> (b % 8) & 1) != 0) bad.insert(b);
        }
      } else if (L2pKind(raw, page_size) == kZoneKind) {
        // The zeros past the zone table's preset read as block 0, which no check may take as
        // bad.
        ++tables->zone_pages;
        AddBlockTable(raw, page_size, ces, &tables->zone_blocks);
      } else if (L2pKind(raw, page_size) == kSlcKind) {
        AddBlockTable(raw, kSlcTableBytes, ces, &tables->slc_blocks);
      }
    }
    return true;
  }
  *reason = "no LDBT page in blocks 0 to " + std::to_string(kSearchedBlocks - 1) +
            " of channel 0, chip enable 0";
  return false;
}

// The problems of the tables with the blocks `bad` (each on chip enable index chip enable x
// channels + channel): each must be marked in its LDBT, listed in no zone and as no SLC block,
// and none may hold the tables themselves. Two-plane tables list the first block of each plane
// group (an even block) in their zones; with one plane forced the zones take odd blocks too.
inline std::vector<std::string> CheckE2eTables(const std::string& folder, uint32_t channels,
                                               uint32_t chip_enables, bool two_planes,
                                               const std::vector<sim::NandBlockAddress>& bad) {
  std::vector<std::string> problems;
  E2eTables tables;
  std::string reason;
  if (!ReadE2eTables(folder, channels * chip_enables, &tables, &reason)) {
    problems.push_back(reason);
    return problems;
  }
  if (tables.zone_pages == 0) {
    problems.push_back("no zone page in system block " + std::to_string(tables.block));
  }
  bool odd = false;
  for (const auto& [ce, blocks] : tables.zone_blocks) {
    for (uint32_t block : blocks) odd = odd || block % 2 != 0;
  }
  if (odd == two_planes) {
    problems.push_back(two_planes ? "two-plane zones list an odd block"
                                  : "the zones of one plane forced list even blocks only");
  }
  for (const sim::NandBlockAddress& block : bad) {
    if (block.block == 0) {
      problems.push_back("block 0 cannot be told from the zone table's zero fill");
      continue;
    }
    const uint32_t ce = block.chip_enable * channels + block.channel;
    const std::string name = "bad block " + sim::FormatNandBlockAddress(block);
    if (ce == 0 && block.block == tables.block) {
      problems.push_back(name + " holds the LDBT and zone pages");
    }
    if (tables.ldbt_bad[ce].count(block.block) == 0) {
      problems.push_back(name + " is good in the LDBT of CE " + std::to_string(ce));
    }
    if (tables.zone_blocks[ce].count(block.block) != 0) {
      problems.push_back(name + " is listed in a zone of CE " + std::to_string(ce));
    }
    if (tables.slc_blocks[ce].count(block.block) != 0) {
      problems.push_back(name + " is listed as an SLC block of CE " + std::to_string(ce));
    }
  }
  return problems;
}

}  // namespace ze::testing
