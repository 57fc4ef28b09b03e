#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "preformat_api.h"

namespace preformat {

// The tables of one plane mode, per CE: what the defect table load fills and the later steps
// derive, mark and write. A new (or reset) image has its bitmaps and mapping tables all ones and
// its counters zero. Held on the heap: it is large.
struct TableImage {
  static constexpr size_t kBitmapBytes = 2048;  // one bit per block, set = bad; 16,384 blocks
  static constexpr size_t kPageMapBytes = 512;  // one bit per page, set = unusable
  static constexpr size_t kBlockMappingBytes = 16384;  // one block mapping page per group
  static constexpr size_t kPgtSlotBytes = 8192;
  static constexpr size_t kPgtBytes = 16 * kPgtSlotBytes;
  static constexpr size_t kMaxEraseFailBlocks = 4096;

  // The SLC tables of a three-bit-cell flash's page groups, read beside the main tables.
  struct Slc {
    bool loaded = false;
    std::array<uint8_t, kBitmapBytes> badBlockBitmap;
    std::array<std::vector<uint8_t>, PREFORMAT_MAX_PAGE_GROUPS> pageMap;   // bit set = bad page
    std::array<std::vector<uint8_t>, PREFORMAT_MAX_PAGE_GROUPS> blockMap;  // bit set = not used
    std::array<uint16_t, PREFORMAT_MAX_PAGE_GROUPS> pmtOffset{};
    // Per group the blocks the SLC table offers, in block order: taken by its block map and good
    // in the bitmap. The firmware runs the first `slcBlocksPerPG` of them in SLC mode.
    std::array<std::vector<uint16_t>, PREFORMAT_MAX_PAGE_GROUPS> blocks;
    uint16_t pagesPerBlock = 0;
    std::vector<uint8_t> pgt;  // 8,192-byte slot per PGT page, when the table has them
    // The good pages of the PG0 page map in order, then 0xFFFF up to the pages per block.
    std::vector<uint16_t> goodPages;

    // The plane groups of group g that go to SLC use, by their first block: the first `count`
    // groups of `step` blocks that the table offers whole. The others stay with the TLC zones.
    std::vector<uint16_t> InUse(size_t g, size_t count, int step) const {
      std::vector<uint16_t> taken;
      const std::vector<uint16_t>& offered = blocks[g];
      const size_t width = static_cast<size_t>(std::max(step, 1));
      for (size_t i = 0; i < offered.size() && taken.size() < count; ++i) {
        if (offered[i] % width != 0 || i + width > offered.size()) continue;
        if (offered[i + width - 1] == offered[i] + width - 1) taken.push_back(offered[i]);
      }
      return taken;
    }

    // Takes the `count` blocks from `first` out of the SLC use of every group: they hold the
    // controller's own pages (information and system blocks) and must never be handed out as
    // SLC blocks too.
    void Withhold(uint32_t first, int count) {
      for (int i = 0; i < count; ++i) {
        const uint32_t block = first + static_cast<uint32_t>(i);
        if (block / 8 < badBlockBitmap.size())
          badBlockBitmap[block / 8] =
              static_cast<uint8_t>(badBlockBitmap[block / 8] | 1u << (block % 8));
        for (std::vector<uint16_t>& offered : blocks)
          offered.erase(std::remove(offered.begin(), offered.end(), block), offered.end());
      }
    }
  };

  struct Ce {
    std::array<uint8_t, kBitmapBytes> badBlockBitmap;
    std::array<uint8_t, kPageMapBytes> pageMap;
    std::array<std::array<uint8_t, kBlockMappingBytes>, PREFORMAT_MAX_PAGE_GROUPS> blockMapping;
    std::array<uint8_t, kPgtBytes> pgt;  // 8,192-byte slot per PGT page
    uint16_t numErsFailBlk;
    std::array<uint16_t, kMaxEraseFailBlocks> eraseFailBlocks;
    Slc slc;
    // Where this CE's older-layout or further block-mapping pages lie in the context's SLC
    // table area, and how many bytes.
    size_t slcAreaOffset = 0;
    size_t slcAreaBytes = 0;
  };

  std::array<Ce, PREFORMAT_MAX_CES> ce;

  void Reset() {
    for (Ce& c : ce) {
      c.badBlockBitmap.fill(0xFF);
      c.pageMap.fill(0xFF);
      for (auto& map : c.blockMapping) map.fill(0xFF);
      c.pgt.fill(0xFF);
      c.numErsFailBlk = 0;
      c.eraseFailBlocks.fill(0xFFFF);
      c.slc = Slc{};
      c.slc.badBlockBitmap.fill(0xFF);
      c.slcAreaOffset = c.slcAreaBytes = 0;
    }
  }
};

}  // namespace preformat
