/*
 * Brings the defect maps of each CE into agreement and derives the multi-plane tables from them.
 * Blocks are walked in plane groups, and one bad block makes its group bad. CheckMappingTable
 * corrects run.image1p, which GenerateMultiPlaneTables copies to run.image2p and widens, so the
 * check has to run first for the copy to carry its corrections. UniformSetting does not touch the
 * maps: it takes the bad-column result from the context and sets the ECC and the spare offset.
 */
#include "planes/multi_plane_tables.h"

#include <algorithm>
#include <limits>

#include "tables/block_maps.h"

namespace preformat::planes {

namespace {

// A walk never goes past the blocks a bitmap can hold, whatever the header said.
uint32_t BlocksOf(const IdbtDescriptor& d) {
  return std::min<uint32_t>(d.blockCount, TableImage::kBitmapBytes * 8);
}

// The plane-group rule on one bitmap: every group with a bad block becomes bad as a whole.
void WidenBitmap(std::span<uint8_t> bitmap, uint32_t blocks, int planes) {
  // planes must be at least 1 for the walk to advance. With 2 planes and block 5 bad, blocks 4 and
  // 5 are marked; 7 blocks end with a short group of block 6 alone.
  for (uint32_t first = 0; first < blocks; first += static_cast<uint32_t>(planes)) {
    const int span = static_cast<int>(std::min<uint32_t>(planes, blocks - first));
    if (GroupBad(bitmap, first, span)) MarkGroupBad(bitmap, first, span);
  }
}

// Compares the block map of one page group with the CE's PGT and LDBT. A bad mark wins in either
// direction, and no block is turned good again.
void CheckCe(BuildRun& run, int n, size_t group, int planes) {
  TableImage::Ce& ce = run.image1p->ce[n];
  const IdbtDescriptor& d = run.context.Ces[n].descriptor;
  const std::span<uint8_t> bmt = BmtBitmap(ce, d, group);
  if (bmt.empty()) return;
  const uint32_t blocks = BlocksOf(d);
  for (uint32_t first = 0; first < blocks; first += static_cast<uint32_t>(planes)) {
    const int span = static_cast<int>(std::min<uint32_t>(planes, blocks - first));
    // On the PGT side the first block's nibble stands for the group, while a correction writes
    // each block's nibble.
    const uint8_t nibble = PgtNibble(ce, d, first);
    if (GroupBad(bmt, first, span)) {
      if (!PgtNibbleBad(nibble)) {
        run.log.Detail("[ Current block: %d is bad in BMT by PG0 and good in PGT ] ",
                       static_cast<int>(first));
        for (uint32_t b = first; b < first + static_cast<uint32_t>(span); ++b)
          SetPgtNibble(ce, d, b, 0xF);
      }
      if (!GroupBad(ce.badBlockBitmap, first, span)) {
        run.log.Detail("[ Current block: %d is bad in BMT by PG0 and good in LDBT ] ",
                       static_cast<int>(first));
        MarkGroupBad(ce.badBlockBitmap, first, span);
      }
      continue;
    }
    // A group good in the BMT takes over a bad mark from either side. If only the PGT or only the
    // LDBT has it, the other is not changed here.
    if (PgtNibbleBad(nibble)) {
      run.log.Detail(
          "[ Current block: %d is good in BMT by PG0 and bad in PGT, mark BMT by pg to bad block  "
          "] ",
          static_cast<int>(first));
      MarkGroupBad(bmt, first, span);
    }
    if (GroupBad(ce.badBlockBitmap, first, span)) {
      run.log.Detail(
          "[ Current block: %d is good in BMT by PG0 and bad in LDBT, mark BMT by pg to bad block "
          "] ",
          static_cast<int>(first));
      MarkGroupBad(bmt, first, span);
    }
  }
}

}  // namespace

void CheckMappingTable(BuildRun& run) {
  if (!run.image1p) return;
  // In one-plane mode each block is a group of its own.
  const bool one_plane = run.info.forceOnePlane != 0 || run.state1p.pageGroup[0].Is2pPG == 0;
  const int planes = one_plane ? 1 : GroupStep(run.info.numberOfPlanes);
  // A numberOfPBD of 0 still checks one group, and a CE with fewer groups is checked for its own
  // only.
  const size_t groups = std::clamp<size_t>(run.state1p.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  for (int n = 0; n < run.CeCount(); ++n) {
    const size_t own = std::min<size_t>(groups, run.context.Ces[n].descriptor.pageGroupCount);
    // The PGT and LDBT are shared by the CE's page groups, so marks that group 0 adds there are
    // seen when group 1 is checked.
    for (size_t g = 0; g < own; ++g) CheckCe(run, n, g, planes);
  }
}

void GenerateMultiPlaneTables(BuildRun& run) {
  if (!run.image1p || !run.image2p) return;
  const int planes = GroupStep(run.info.numberOfPlanes);
  *run.image2p = *run.image1p;
  // The product below starts from the value state2p already holds, so the one-plane sector count
  // must be there beforehand and a second call would multiply it again. 32 sectors on 2 planes
  // give 64; 128 would give 256 and are held at 255.
  NftlPageGroup& first = run.state2p.pageGroup[0];
  first.Is2pPG = 1;
  // A page of the multi-plane mode spans the planes of its group.
  first.sectorsPerPage = static_cast<uint8_t>(
      std::min<int>(first.sectorsPerPage * planes, std::numeric_limits<uint8_t>::max()));
  for (int n = 0; n < run.CeCount(); ++n) {
    TableImage::Ce& ce = run.image2p->ce[n];
    const IdbtDescriptor& d = run.context.Ces[n].descriptor;
    const uint32_t blocks = BlocksOf(d);
    // Widened before the PGT loop below, which takes its bad groups from this bitmap.
    WidenBitmap(ce.badBlockBitmap, blocks, planes);
    const size_t groups = std::min<size_t>(d.pageGroupCount, PREFORMAT_MAX_PAGE_GROUPS);
    for (size_t g = groups; g-- > 0;) WidenBitmap(BmtBitmap(ce, d, g), blocks, planes);
    // Each PGT page covers twice its length in blocks; every plane group not wholly good in the
    // multi-plane LDBT is bad in it.
    const uint32_t window = 2u * d.pgtPageLength;
    // With a page length of 4096 the window is 8192 blocks, so slot 1 covers 8192 to 16383, cut at
    // the block count. Blocks past the last PGT page are not touched.
    for (uint32_t slot = 0; slot < d.pgtPageCount && window != 0; ++slot) {
      const uint32_t end = std::min(blocks, (slot + 1) * window);
      for (uint32_t first_block = slot * window; first_block < end;
           first_block += static_cast<uint32_t>(planes)) {
        const int span = static_cast<int>(std::min<uint32_t>(planes, end - first_block));
        if (!GroupBad(ce.badBlockBitmap, first_block, span)) continue;
        for (uint32_t b = first_block; b < first_block + static_cast<uint32_t>(span); ++b)
          SetPgtNibble(ce, d, b, 0xF);
      }
    }
  }
}

bool UniformSetting(BuildRun& run) {
  CPreformatContext& context = run.context;
  if (context.BadColumnTableValid == 0) return true;
  if (!run.host.EnableBadColumnTable()) {
    run.log.Detail("< Failed > - Set bad column table failed");
    return false;
  }
  PreformatEccLayout layout{};
  if (!run.host.CalculateEcc(context.LargestBadColumnCount, &layout)) {
    run.log.Detail("< Failed > - Caculate ECC bits failed");
    return false;
  }
  if (!run.host.ConfigureEcc(layout.eccSetting)) {
    run.log.Detail("< Failed > - Config ECC bits failed");
    return false;
  }
  // Stored once the host has accepted the configuration; the page groups get their offset only
  // after the 16-bit check below.
  context.EccSetting = layout.eccSetting;
  const uint32_t unit = layout.unitFlag != 0 ? 1024 : 512;
  // A 16384-byte page in 1024-byte units with 40 spare columns gives 16384 * 1064 / 1024 = 17024.
  // A 32768-byte page in 512-byte units with 512 spare columns gives 65536 and is refused.
  const uint32_t offset = uint32_t{run.info.pageSize} * (layout.spareColumnCount + unit) / unit;
  // The state keeps the offset in 16 bits: a layout past that is the host's error, not a column.
  if (offset > std::numeric_limits<uint16_t>::max()) {
    run.log.Detail("< Failed > - spare columns %u of %u-byte units put the spare at %u, past 65535",
                   layout.spareColumnCount, unit, offset);
    return false;
  }
  for (ReadNftlStateInfo* state : {&run.state1p, &run.state2p})
    for (NftlPageGroup& group : state->pageGroup)
      group.startSpareColumnOffset = static_cast<uint16_t>(offset);
  return true;
}

}  // namespace preformat::planes
