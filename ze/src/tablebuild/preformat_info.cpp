// The table build's input record, filled from the run: geometry, reserves, switches and the
// IDBT places the search found.
#include "tablebuild/preformat_info.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "vendor_functions.h"

namespace ze {

namespace {

// The host's own bytes of the record (hostValues): the port number + 1, then byte 3 of the
// caller's parameters.
constexpr size_t kHostPortByte = 2;
constexpr size_t kHostParameterByte = 3;

}  // namespace

uint16_t ParameterUnitBlocks(uint32_t unit_blocks, uint32_t chip_enables) {
  const uint32_t zone = PREFORMAT_ZONE_TABLE_BYTES / (2 * std::max<uint32_t>(chip_enables, 1));
  return static_cast<uint16_t>(std::min({unit_blocks, zone, uint32_t{0xFFFF}}));
}

bool PreformatReserveMode(const ZeMpParameters& p, const MpRunState::IdbtSearch& idbt) {
  return (p.tlc_type != 0 || p.obp_flag != 0) && !idbt.slc_only_firmware;
}

PreFormatInfo MakePreFormatInfo(const PreformatInputs& in) {
  const ZeMpParameters& p = *in.parameters;
  const MpRunState::IdbtSearch& idbt = *in.idbt;
  PreFormatInfo info;
  std::memset(&info, 0, sizeof info);
  info.structureLength = PREFORMAT_INFO_SIZE;
  info.structureVersion = PREFORMAT_INFO_VERSION;
  info.numberOfChannels = p.channels;
  info.numberOfBanks = in.banks;
  info.hostValues[kHostPortByte] = static_cast<uint8_t>(p.port + 1);
  info.hostValues[kHostParameterByte] = p.drive_letter;
  info.cellType = p.group_page_type;
  info.numberOfPlanes = p.planes;
  info.isTlc = p.tlc_type;
  info.pageSize = p.page_size;
  info.pagesPerBlock = p.pages_per_block;
  info.blocksPerZone =
      platform::GetBe16(in.flash_parameter_block->data() + vendor::nand::kFlashUnitBlocks);
  const bool reserve = PreformatReserveMode(p, idbt);
  const bool one_plane = p.force_one_plane != 0;
  info.freeBlocksPerPG = reserve ? kReserveFreeBlocksPageGroups : kReserveFreeBlocks;
  info.slcBlocksPerPG = !reserve ? 0 : one_plane ? kReserveSlcBlocksOnePlane : kReserveSlcBlocks;
  // The SLC blocks reserved above only exist in a build with page groups; and only such a
  // build writes the group A bitmap that the system page list of this flash is read from.
  info.multiPageGroup = reserve ? 1 : 0;
  info.forceOnePlane = one_plane ? 1 : 0;
  // Pseudo two-plane flash runs on one plane: with page groups the other plane's blocks are
  // masked, which is what one page group with one plane does.
  info.forceOnePG = idbt.pseudo_switch != 0 ? 1 : 0;
  info.scrambleRemap = 1;
  // The long erase is the erase that leaves an erase-fail list in the controller.
  info.returnEraseFailMap = (p.option_bits_a & ZE_MP_OPTION_A_LONG_ERASE) != 0 ? 1 : 0;
  info.eraseFailWord = 1;
  const ZeSortingOptions* sorting = p.sorting_options;
  info.smartCapacity =
      sorting != nullptr && sorting->plane_option == 1 && (p.option_bits_b & 0x01) != 0 ? 1 : 0;
  info.seedTableKind = in.controller_kind;
  info.logObject = in.log;
  info.options = idbt.x_mark ? PREFORMAT_OPTION_GROUP_B_MAPPING : 0;
  const size_t ces = std::min<size_t>(idbt.chip_enables_found, PREFORMAT_MAX_IDBT_ENTRIES);
  info.IDBTAddress.numberOfDevices = static_cast<uint8_t>(ces);
  for (size_t n = 0; n < ces; ++n) {
    info.IDBTAddress.entry[n].block = idbt.locations[n].block;
    info.IDBTAddress.entry[n].page = idbt.locations[n].page;
    info.IDBTAddress.entry[n].addressByte = 0;
  }
  return info;
}

}  // namespace ze
