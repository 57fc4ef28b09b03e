#include "capacity/system_blocks.h"

#include <algorithm>
#include <array>

#include "tables/block_maps.h"

namespace preformat::capacity {

namespace {

constexpr size_t kBitmapDumpBytes = 200;

}  // namespace

SystemBlocks SystemBlocksOf(const ReadNftlStateInfo& state) {
  return {state.planeEraseSystemBlock[0], state.planeEraseSystemBlock[1]};
}

bool AllocateSystemBlocks(BuildRun& run, TableImage& image, ReadNftlStateInfo& state, int planes) {
  const int step = GroupStep(run.info.forceOnePlane != 0 ? 1 : planes);
  state.numberOfDevices = static_cast<uint8_t>(run.CeCount());
  state.numberOfChannels = run.info.numberOfChannels;
  state.numberOfBanks = run.info.numberOfBanks;

  TableImage::Ce& ce0 = image.ce[0];
  const IdbtDescriptor& d = run.context.Ces[0].descriptor;
  const uint32_t blocks = std::min<uint32_t>(d.blockCount, TableImage::kBitmapBytes * 8);
  auto aligned = [step](uint32_t block) { return block / step * step; };
  // Three-bit-cell flash with page groups hands its SLC blocks out of the SLC table's offer, which
  // knows nothing of the blocks the build keeps: each kept plane group leaves that offer too, or
  // the firmware would be given one block for two uses.
  const bool slc_offer = run.info.isTlc != 0 && run.info.multiPageGroup != 0;
  auto keep = [&](uint32_t first) {
    MarkGroupBad(ce0.badBlockBitmap, first, step);
    if (slc_offer) ce0.slc.Withhold(first, step);
  };
  // The information blocks are never handed out; a location the host left unset (0xFFFF) lies
  // past every bitmap and marks nothing.
  for (int i = 0; i < 2; ++i) {
    const uint32_t block = state.fwPINFBlockNo[i].block;
    if (block < blocks) keep(aligned(block));
  }
  if (run.log.SupervisorMode()) {
    run.log.Detail("_pReadNftlStateInfo->fwPINFBlockNo[0].block : %d",
                   state.fwPINFBlockNo[0].block);
    run.log.Detail("_pReadNftlStateInfo->fwPINFBlockNo[1].block : %d",
                   state.fwPINFBlockNo[1].block);
    run.log.Detail("[ Read block mapping table ]:");
    run.log.Table(ce0.badBlockBitmap.data(), kBitmapDumpBytes);
  }

  if (d.OlderLayout()) {
    // The older table names its system blocks itself.
    for (size_t i = 0; i < 3; ++i) {
      if (d.systemBlocks[i] >= blocks) {
        run.log.Detail("< Fail > - system block %u of the defect table lies past the %u blocks",
                       d.systemBlocks[i], blocks);
        return false;
      }
    }
    state.planeEraseSystemBlock[0] = d.systemBlocks[0];
    state.planeEraseSystemBlock[1] = d.systemBlocks[1];
    state.pageGroupWord[0] = d.systemBlocks[2];
    if (slc_offer) {
      for (size_t i = 0; i < 2; ++i) ce0.slc.Withhold(aligned(d.systemBlocks[i]), step);
    }
    return true;
  }

  // The defect tables' own blocks are bad in the bitmap the sorting run wrote: the first two
  // good plane groups are free.
  auto free_group = [&](uint32_t first) { return !GroupBad(ce0.badBlockBitmap, first, step); };
  std::array<uint32_t, 2> found{};
  size_t count = 0;
  for (uint32_t first = 0; first + step <= blocks && count < found.size(); first += step)
    if (free_group(first)) found[count++] = first;
  if (count < found.size()) {
    run.log.Detail("< Fail >");
    return false;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    state.planeEraseSystemBlock[i] = static_cast<uint16_t>(found[i]);
    keep(found[i]);
  }
  return true;
}

}  // namespace preformat::capacity
