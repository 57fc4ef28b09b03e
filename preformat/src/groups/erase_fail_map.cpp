/*
 * Fetches each CE's list of blocks that failed to erase from the host and marks them bad in the
 * final image. MarkEraseFailBlocks reads and checks a list, then MarkEraseFailList marks its
 * entries and records them in the image. CEs are handled in order, so a failure on a later one
 * leaves the marks of the earlier ones in place.
 */
#include "groups/erase_fail_map.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "tables/block_maps.h"

namespace preformat {

void MarkEraseFailList(BuildRun& run, int ce, std::span<const uint8_t> list, int planes) {
  TableImage::Ce& image = run.imageFinal->ce[static_cast<size_t>(ce)];
  const IdbtDescriptor& d = run.context.Ces[static_cast<size_t>(ce)].descriptor;
  const uint32_t group = GroupStep(planes);
  // The record starts empty on each call, so a repeated call does not append to old entries.
  image.numErsFailBlk = 0;
  image.eraseFailBlocks.fill(0xFFFF);
  const size_t entries = std::min(list.size() / 2, kEraseFailEntries);
  for (size_t i = 0; i < entries; ++i) {
    const uint16_t block = platform::GetBe16(list.data() + 2 * i);
    if (block == 0x0000 || block == 0xFFFF) break;
    // A block number equal to the count already lies past the CE.
    if (block >= d.blockCount) continue;
    // The number is rounded to its pair first, then to the plane group: block 7 gives 6 with a
    // group of one, and 4 with a group of four.
    const uint32_t first = (block & ~1u) / group * group;
    auto mark = [&](uint32_t b) { MarkGroupBadEverywhere(image, d, 0, b, 1); };
    for (uint32_t b = first; b < first + group; ++b) mark(b);
    // With one plane the pair's first block is marked; the block that failed must be too.
    mark(block);
    // When the record is full, further blocks are still marked; they are just not recorded or
    // counted.
    if (image.numErsFailBlk < TableImage::kMaxEraseFailBlocks) {
      // Kept byte for byte as the host sent it.
      std::memcpy(&image.eraseFailBlocks[image.numErsFailBlk], list.data() + 2 * i, 2);
      ++image.numErsFailBlk;
    }
  }
}

bool MarkEraseFailBlocks(BuildRun& run) {
  int total = 0;
  for (int ce = 0; ce < run.CeCount(); ++ce) {
    std::vector<uint8_t>& list = run.context.Ces[static_cast<size_t>(ce)].eraseFailList;
    // Filled with 0xFF so that entries the host leaves unwritten read as the end of the list.
    list.assign(CPreformatContext::kEraseFailListBytes, 0xFF);
    if (!run.host.ReadBlockStatus(ce, list.data())) {
      run.log.Detail("\t < Fail > - Read blocks status\n");
      return false;
    }
    // Tested before marking, because the list parser would take this value for an ordinary block
    // number.
    if (platform::GetBe16(list.data()) == kEraseFailOverflow) {
      run.log.Detail("[ CE%d ] erase fail block too much", ce);
      return false;
    }
    MarkEraseFailList(run, ce, list, run.info.numberOfPlanes);
    const TableImage::Ce& image = run.imageFinal->ce[static_cast<size_t>(ce)];
    if (run.log.SupervisorMode()) {
      run.log.Detail("[ Current CE ] : %d", ce);
      run.log.Detail("Return Erase Fail Block Table :");
      run.log.Detail("[ pPrefTable->numErsFailBlk by CE %d ] : %d", ce, image.numErsFailBlk);
      run.log.Table(image.eraseFailBlocks.data(), size_t{image.numErsFailBlk} * 2);
    }
    total += image.numErsFailBlk;
  }
  run.log.Detail("Total of erase fail blocks : %d", total);
  return true;
}

}  // namespace preformat
