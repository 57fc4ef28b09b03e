/*
 * Writes the state record of a table build to the run's log, one field per line, at detail level.
 * Multi-byte fields go through StateBe16 or StateBe32 before printing, since the record keeps them
 * big-endian, while single-byte fields are printed as they lie. The output widens with the log's
 * mode, and the record itself is only read.
 */
#include "tablebuild/nftl_state_log.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace ze {

namespace {

// 2,048 sectors of 512 bytes make one megabyte, so a capacity of 0x200000 sectors prints as 1024
// MB; a remainder is dropped.
constexpr int kSectorsPerMegabyte = 2048;

}  // namespace

void LogNftlState(CMpLog& log, const ReadNftlStateInfo& state) {
  constexpr int kLevel = CMpLog::kDetail;
  log.Printf(kLevel, "NFTL numberOfZones    = %d", state.numberOfZones);
  log.Printf(kLevel, "NFTL numberOfDevices  = %d", state.numberOfDevices);
  log.Printf(kLevel, "NFTL numberOfChannels = %d", state.numberOfChannels);
  log.Printf(kLevel, "NFTL numberOfBanks    = %d", state.numberOfBanks);
  const uint32_t capacity = StateBe32(state.Capacity);
  log.Printf(kLevel, "NFTL Capacity         = %#x (%d MB)", capacity,
             static_cast<int>(capacity / kSectorsPerMegabyte));
  for (int n = 0; n < 2; ++n) {
    const NftlPinfLocation& at = state.fwPINFBlockNo[n];
    log.Printf(kLevel, "NFTL PINF Device %d, Block %d, Page %d, SectorOffset = %d", at.device,
               StateBe16(at.block), StateBe16(at.page), at.sectorOffset);
  }
  if (log.engineer_mode())
    log.Printf(kLevel, "NFTL IDBT Block  = %d", StateBe16(state.idbtBlock[0]));
  // Everything below is for supervisor mode alone, so a line meant for other modes has to go above
  // this return.
  if (!log.supervisor_mode()) return;
  log.Printf(kLevel, "NFTL numberOfPBD = %d", state.numberOfPBD);
  // The count comes from the record and is printed unclamped above; the clamp keeps g inside
  // pageGroup and slcBoundary.
  const int groups = std::min<int>(state.numberOfPBD, PREFORMAT_MAX_PAGE_GROUPS);
  for (int g = 0; g < groups; ++g) {
    const NftlPageGroup& pg = state.pageGroup[g];
    log.Printf(kLevel, "NFTL PG %d", g);
    log.Printf(kLevel, "NFTL capacity               = %#x", StateBe32(pg.capacity));
    log.Printf(kLevel, "NFTL pagesPerBlock          = %d", StateBe16(pg.pagesPerBlock));
    log.Printf(kLevel, "NFTL columnOffset           = %#x", StateBe16(pg.columnOffset));
    log.Printf(kLevel, "NFTL startSpareColumnOffset = %#x", StateBe16(pg.startSpareColumnOffset));
    log.Printf(kLevel, "NFTL firstGoodPage          = %d", StateBe16(pg.firstGoodPage));
    log.Printf(kLevel, "NFTL sectorsPerPage         = %d", pg.sectorsPerPage);
    log.Printf(kLevel, "NFTL codewordJumpFlagType   = %#x", pg.codewordJumpFlagType);
    log.Printf(kLevel, "NFTL Is2pPG                 = %d", pg.Is2pPG);
    log.Printf(kLevel, "NFTL startZoneNo            = %d", pg.startZoneNo);
    // Same guard for the second index of slcBoundary, which holds one boundary per page group and
    // chip enable.
    const int ces = std::min<int>(state.numberOfDevices, PREFORMAT_MAX_CES);
    for (int n = 0; n < ces; ++n) {
      log.Printf(kLevel, "CE %d slcBoundary       = %d", n, StateBe16(state.slcBoundary[g][n]));
    }
  }
}

}  // namespace ze
