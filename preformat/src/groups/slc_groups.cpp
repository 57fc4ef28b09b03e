/*
 * Works out how many pages per block each page group uses in SLC mode and, when one page group and
 * one plane are forced, marks the other plane's blocks bad. Without TLC the group maps must be
 * built first, because the counts are read from the lists in the group buffers. The caller's
 * pagesPerBlock is both the upper limit and the place the result is written to.
 */
#include "groups/slc_groups.h"

#include <algorithm>

#include "groups/group_a_map.h"
#include "groups/group_buffer.h"
#include "tables/block_maps.h"

namespace preformat {

namespace {

// The pages a group keeps in SLC mode: its group A list (MLC), or the good pages of the SLC page
// map (TLC). 0 when neither is known.
uint16_t GroupPageCount(BuildRun& run, int group) {
  if (run.info.isTlc == 0) {
    GroupBufferView buffer(run.context.GroupBuffers[static_cast<size_t>(group)]);
    return buffer.Valid() ? buffer.ListCount() : 0;
  }
  // The group number plays no part here: with TLC every group gets the count of CE 0.
  const std::vector<uint16_t>& good = run.imageFinal->ce[0].slc.goodPages;
  return static_cast<uint16_t>(
      std::count_if(good.begin(), good.end(), [](uint16_t p) { return p != 0xFFFF; }));
}

}  // namespace

void MaskOtherPlane(BuildRun& run) {
  // The block number's parity stands for the plane: if the first information block is 7, odd
  // blocks are kept and even ones marked.
  const uint32_t kept = run.callerState.fwPINFBlockNo[0].block & 1u;
  for (int n = 0; n < run.CeCount(); ++n) {
    TableImage::Ce& image = run.imageFinal->ce[static_cast<size_t>(n)];
    const IdbtDescriptor& d = run.context.Ces[static_cast<size_t>(n)].descriptor;
    for (uint32_t b = 0; b < d.blockCount; ++b) {
      if ((b & 1u) == kept) continue;
      MarkGroupBadEverywhere(image, d, 0, b, 1);
      for (size_t g = 0; g < 2; ++g) {
        GroupBufferView buffer(run.context.GroupBuffers[g]);
        if (buffer.Valid()) buffer.MarkBlock(b);
      }
    }
  }
}

bool PrepareSlcGroups(BuildRun& run) {
  if (run.info.isTlc == 0) BuildMultiGroupMap(run);
  // Keeps g inside the per-group arrays, and handles at least one group when the caller gives 0.
  const int groups = std::clamp<int>(run.callerState.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  const uint16_t factor = run.info.isTlc != 0 ? 3 : 2;
  for (int g = groups - 1; g >= 0; --g) {
    NftlPageGroup& state = run.callerState.pageGroup[static_cast<size_t>(g)];
    const uint32_t count = GroupPageCount(run, g);
    // For MLC with 256 pages per block, a count of 100 gives 200, while 150 would give 300 and is
    // held to 256. An unknown count of 0 keeps the block's full page count.
    const uint16_t slc =
        count == 0 ? state.pagesPerBlock
                   : static_cast<uint16_t>(std::min<uint32_t>(state.pagesPerBlock, count * factor));
    run.slcPages.slcPagesPerBlock[static_cast<size_t>(g)] = slc;
    run.slcPages.slcSectorsPerBlock[static_cast<size_t>(g)] = uint32_t{state.sectorsPerPage} * slc;
    state.pagesPerBlock = slc;
  }
  if (run.info.forceOnePG != 0 && run.info.forceOnePlane != 0) MaskOtherPlane(run);
  return true;
}

}  // namespace preformat
