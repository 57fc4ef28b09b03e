#include "tablebuild/nftl_state_log.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace ze {

namespace {

constexpr int kSectorsPerMegabyte = 2048;

// A field of the packed record as it lies in memory (big-endian), taken by value.
uint16_t Be16(uint16_t field) {
  return platform::GetBe16(reinterpret_cast<const uint8_t*>(&field));
}
uint32_t Be32(uint32_t field) {
  return platform::GetBe32(reinterpret_cast<const uint8_t*>(&field));
}

}  // namespace

void LogNftlState(CMpLog& log, const ReadNftlStateInfo& state) {
  constexpr int kLevel = CMpLog::kDetail;
  log.Printf(kLevel, "NFTL numberOfZones    = %d", state.numberOfZones);
  log.Printf(kLevel, "NFTL numberOfDevices  = %d", state.numberOfDevices);
  log.Printf(kLevel, "NFTL numberOfChannels = %d", state.numberOfChannels);
  log.Printf(kLevel, "NFTL numberOfBanks    = %d", state.numberOfBanks);
  const uint32_t capacity = Be32(state.Capacity);
  log.Printf(kLevel, "NFTL Capacity         = %#x (%d MB)", capacity,
             static_cast<int>(capacity / kSectorsPerMegabyte));
  for (int n = 0; n < 2; ++n) {
    const NftlPinfLocation& at = state.fwPINFBlockNo[n];
    log.Printf(kLevel, "NFTL PINF Device %d, Block %d, Page %d, SectorOffset = %d", at.device,
               Be16(at.block), Be16(at.page), at.sectorOffset);
  }
  if (log.engineer_mode()) log.Printf(kLevel, "NFTL IDBT Block  = %d", Be16(state.idbtBlock[0]));
  if (!log.supervisor_mode()) return;
  log.Printf(kLevel, "NFTL numberOfPBD = %d", state.numberOfPBD);
  const int groups = std::min<int>(state.numberOfPBD, PREFORMAT_MAX_PAGE_GROUPS);
  for (int g = 0; g < groups; ++g) {
    const NftlPageGroup& pg = state.pageGroup[g];
    log.Printf(kLevel, "NFTL PG %d", g);
    log.Printf(kLevel, "NFTL capacity               = %#x", Be32(pg.capacity));
    log.Printf(kLevel, "NFTL pagesPerBlock          = %d", Be16(pg.pagesPerBlock));
    log.Printf(kLevel, "NFTL columnOffset           = %#x", Be16(pg.columnOffset));
    log.Printf(kLevel, "NFTL startSpareColumnOffset = %#x", Be16(pg.startSpareColumnOffset));
    log.Printf(kLevel, "NFTL firstGoodPage          = %d", Be16(pg.firstGoodPage));
    log.Printf(kLevel, "NFTL sectorsPerPage         = %d", pg.sectorsPerPage);
    log.Printf(kLevel, "NFTL codewordJumpFlagType   = %#x", pg.codewordJumpFlagType);
    log.Printf(kLevel, "NFTL Is2pPG                 = %d", pg.Is2pPG);
    log.Printf(kLevel, "NFTL startZoneNo            = %d", pg.startZoneNo);
    const int ces = std::min<int>(state.numberOfDevices, PREFORMAT_MAX_CES);
    for (int n = 0; n < ces; ++n) {
      log.Printf(kLevel, "CE %d slcBoundary       = %d", n, Be16(state.slcBoundary[g][n]));
    }
  }
}

}  // namespace ze
