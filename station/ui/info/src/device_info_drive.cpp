// The reads the INFORMATION window makes as it opens, over the drive's vendor commands.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "station/device/flash_config_records.h"
#include "station/device/linf_page.h"
#include "station/device/vendor_cmd_device.h"
#include "station/settings/flash_ini_database.h"
#include "station/ui/info/device_info_model.h"
#include "station/ui/info/vendor_info_flash.h"
#include "tables/attribute_table.h"

namespace station::ui {

namespace {

constexpr station::IdGroup kDefaultRouting = {0x10, 0x32, 0x54, 0x76};
constexpr uint32_t kMaxChips = 16;  // the chip target carries channel and CE in four bits each
constexpr uint32_t kSegmentSector = 512;
constexpr uint16_t kSearchSeed = 0xAAAA;
// These three figures count 64-page units, not blocks; SearchPinf divides them by the units in a
// block, so large and small blocks are searched over the same number of pages.
constexpr uint32_t kUnitsPerWindow = 256;
constexpr uint32_t kSearchedUnits = 20;
constexpr uint32_t kMaxSearchUnits = 4096;
constexpr uint32_t kProbeLength = 512;
constexpr uint32_t kPinfLength = 4096;
constexpr uint8_t kProbeOption = 20;
constexpr uint8_t kProbeOptionOther = 84;

}  // namespace

// Sets up the controller for the fitted flash and fills part_id_, the routings, the chip counts
// and total_blocks_ on the way. ReadDrive runs it twice, and what differs in the second run's
// input is segment_. A false return leaves whatever was already stored, so later steps test the
// fields they need.
bool CDeviceInfoDlg::ConfigureFlashAccess(station::CVendorCmdDevice& device) {
  // The project record, first with the default routing, then with the routing the read-ID found.
  device.SetChipTarget(0, 0);
  station::ProjectRecord project = station::BuildProjectRecord(kDefaultRouting, kDefaultRouting);
  if (!device.NandWriteConfig6(project.data(), project.size())) {
    Note("the project record was refused");
    return false;
  }
  std::vector<uint8_t> table;
  if (!device.ReadIdBuffer(&table)) {
    Note("the read-ID failed");
    return false;
  }
  station::ChipEnableMap map0{};
  station::ChipEnableMap map1{};
  station::CVendorCmdDevice::FormatIdTable(&table, 0, &map0);
  station::CVendorCmdDevice::FormatIdTable(&table, 1, &map1);
  // Both routings are kept as members because the second project record is built from them.
  std::copy(map0.begin(), map0.end(), routing0_.begin());
  std::copy(map1.begin(), map1.end(), routing1_.begin());
  project = station::BuildProjectRecord(routing0_, routing1_);
  if (!device.NandWriteConfig6(project.data(), project.size())) {
    messages_.push_back("Config Project Specific Fail!");
    return false;
  }
  // The IDs are read again because the first table was taken under the default routing; the part
  // match below must see the one read under the routing just sent.
  if (!device.ReadIdBuffer(&table)) {
    Note("the read-ID failed");
    return false;
  }
  station::CFlashIniDatabase database;
  database.Load((std::filesystem::path(folder_) / kFlashDatabaseName).string().c_str());
  brisa::fifobuffer part;
  int chips = 0;
  int groups = 0;
  const bool matched = database.MatchFlashId(table.data(), table.size(), &part, &chips, &groups);
  part_id_ = part.getString() != nullptr ? part.getString() : "";
  // Tested before SetChipCounts, so refused counts never reach the channel and chip-enable loops.
  // Negative values are caught first because the casts would turn them into large unsigned
  // numbers.
  if (chips < 0 || groups < 0 || static_cast<uint32_t>(chips) >= kMaxChips ||
      static_cast<uint32_t>(groups) >= kMaxChips) {
    Note("the read-ID names " + std::to_string(chips) + " chips in " + std::to_string(groups) +
         " groups");
    return false;
  }
  // Stored before the match is judged: without a known part the counts are still there for the
  // window, although the set-up ends.
  SetChipCounts(chips, groups);
  if (!matched) {
    Note("the read-ID matches no part of " + std::string(kFlashDatabaseName));
    return false;
  }

  if (!device.NandWriteConfig6(project.data(), project.size())) return false;
  // The segment value enters the set-up here, which is why a new segment_ takes effect only after
  // another run of this method.
  const station::SsdRecord ssd = station::BuildDumpSsdRecord(static_cast<uint8_t>(segment_));
  if (!device.NandWriteConfig5(ssd.data(), ssd.size())) return false;

  station::PartGeometry geometry;
  geometry.blocks_per_die = flash_.blocks;
  geometry.dies = flash_.dieCount;
  geometry.page_size = flash_.pageSize;
  geometry.spare_size = flash_.spareSize;
  geometry.pages_per_block = flash_.pagesPerBlock;
  geometry.planes = flash_.planeCount;
  geometry.interface_value = flash_.cellType;
  geometry.cache = flash_.cacheSupport != 0;
  geometry.copy_back = flash_.copyBackSupport != 0;
  geometry.multi_plane = flash_.multiPlane != 0;
  geometry.column_cycles = flash_.columnAddressCycles;
  geometry.row_cycles = flash_.rowAddressCycles;
  geometry.maker_code = station::MakerCodeOf(std::string(id_texts_.begin(), id_texts_.begin() + 2));
  geometry.chip_enables = static_cast<uint32_t>(chip_enable_count_);
  geometry.channels = static_cast<uint32_t>(channel_count_);
  station::OrganisationRecord organisation{};
  // Cleared first so that a geometry the organisation builder refuses leaves 0, which
  // ReadInitialTables takes as unknown and stops on.
  total_blocks_ = 0;
  if (!station::BuildFlashOrganisation(geometry, &organisation)) return false;
  total_blocks_ = station::TotalBlocks(geometry.blocks_per_die, geometry.dies);
  return device.NandWriteConfig0(organisation.data(), organisation.size());
}

// Looks for a LINF page, takes the scramble settings and the PINF position from it, then reads and
// parses that PINF page. The first LINF page decides: if its PINF page cannot be read or parsed,
// no other copy is tried. A failed read also ends the search. On success the chip target and the
// scramble settings of that page stay in force.
bool CDeviceInfoDlg::SearchPinf(IInfoFlash& flash, CPinfBlock* pinf) {
  if (!flash.SetScramble(0, 0, kSearchSeed)) return false;
  // A block of 192 pages is numbered as if it had 256, so it takes 4 units rather than 3 and unit
  // 4 is the first one of block 1. The page loop still stops at the real 192.
  const uint32_t pages = flash_.pagesPerBlock == 192 ? 256 : flash_.pagesPerBlock;
  const uint32_t unit_pages = pages / linf::kPageUnit;
  // Blocks of fewer than 64 pages hold no 64-page unit: there is nothing to search.
  if (unit_pages == 0) return false;
  const uint8_t option = ReadOption(kProbeOption, kProbeOptionOther);
  // With 256 pages a block has 4 units: the window is 64 blocks, 5 of them are searched and the
  // scan ends at block 1024, so blocks 0 to 4, 64 to 68 and so on are read.
  const uint32_t window = kUnitsPerWindow / unit_pages;
  const uint32_t searched = kSearchedUnits / unit_pages;
  const uint32_t blocks = std::min<uint32_t>(flash_.blocks, kMaxSearchUnits / unit_pages);
  std::vector<uint8_t> probe(kProbeLength);
  for (int c = 0; c < channel_count_; ++c) {
    for (int e = 0; e < chip_enable_count_; ++e) {
      flash.SetChipTarget(static_cast<uint8_t>(c), static_cast<uint8_t>(e));
      for (uint32_t b = 0; b < blocks; ++b) {
        if (b % window >= searched) continue;
        for (uint32_t p = 0; p < flash_.pagesPerBlock; ++p) {
          // Only the first and last page of each unit are probed: 0, 63, 64, 127 and so on.
          if (p % linf::kPageUnit != 0 && p % linf::kPageUnit != linf::kPageUnit - 1) continue;
          if (!flash.ReadPage(static_cast<uint16_t>(b), static_cast<uint16_t>(p), probe.data(),
                              kProbeLength, option)) {
            return false;
          }
          if (linf::BeginsInverted(probe.data(), "LINF")) {
            for (size_t i = 0; i < linf::kInvertedHead; ++i)
              probe[i] = static_cast<uint8_t>(~probe[i]);
          } else if (!linf::Begins(probe.data(), "LINF")) {
            continue;
          }
          // The search ran with mode and parameter 0; the PINF page has to be read with the
          // settings its LINF page names, so this comes before that read. The high four bits of
          // the byte serve as mode and the whole byte as parameter.
          if (!flash.SetScramble(probe[linf::kScramble] & 0xF0, probe[linf::kScramble],
                                 platform::GetBe16(&probe[linf::kSeed]))) {
            return false;
          }
          // With 4 units in a block, unit 22 and page 3 in the unit give block 5 and page 2 * 64 +
          // 3 = 131.
          const uint32_t unit = platform::GetBe16(&probe[linf::kUnit]);
          const uint32_t block = unit / unit_pages;
          const uint32_t page =
              (unit % unit_pages) * linf::kPageUnit + platform::GetBe16(&probe[linf::kPageInUnit]);
          // The named block may lie in any die, so the bound covers them all, with a die count of
          // 0 taken as one.
          if (block >= flash_.blocks * std::max<uint32_t>(flash_.dieCount, 1) ||
              page >= flash_.pagesPerBlock) {
            Note("the LINF page names a PINF page outside the chip");
            return false;
          }
          std::vector<uint8_t> page_bytes(kPinfLength);
          if (!flash.ReadPage(static_cast<uint16_t>(block), static_cast<uint16_t>(page),
                              page_bytes.data(), kPinfLength, option) ||
              !linf::Begins(page_bytes.data(), "PINF")) {
            return false;
          }
          if (!pinf->Parse(page_bytes.data(), kPinfLength)) {
            messages_.push_back(pinf->message());
            return false;
          }
          return true;
        }
      }
    }
  }
  return false;
}

// Drives the whole read in a fixed order: inquiry, set-up with the default segment, initial
// tables, PINF page, attribute sector, set-up with the segment found there, added lists. The
// results of the set-ups and table reads are not tested, so a failed step leaves its notes and the
// next one still runs.
void CDeviceInfoDlg::ReadDrive(station::CVendorCmdDevice& device) {
  device.RefreshModules();
  // The module-list form of the inquiry ends with the vendor bytes; the model text is in the
  // whole form.
  // The identification's byte 0 is the status byte: bit 0 the firmware running, the high nibble
  // the hardware version.
  std::string modules;
  std::vector<uint8_t> whole;
  // The length test keeps the text's start below inside the answer.
  if (!device.ReadModuleList(&modules, &status_) || !device.InquireExtended(&whole) ||
      whole.size() < station::kModuleListOffset) {
    Note("the drive does not answer the inquiry");
    return;
  }
  ShowInquiry(std::string(whole.begin() + station::kModuleListOffset, whole.end()));
  CVendorInfoFlash flash(&device);
  segment_ = kDefaultSegment;
  ConfigureFlashAccess(device);
  ReadInitialBadBlocks(flash);
  CPinfBlock pinf;
  const bool found = SearchPinf(flash, &pinf);
  // A null pointer makes the window say that no PINF was found.
  ShowPinf(found ? &pinf : nullptr);
  // Entry 9 holds the place of the information page, which ReadAddedBadBlocks decodes at the end.
  // Without a PINF the member keeps its former bytes.
  if (found) pinf.GetEntry9(info_location_.data());
  if (!found && !pinf.message().empty()) Note(pinf.message());

  std::vector<uint8_t> sector(kSegmentSector, 0);
  ze::AttributeTable attributes;
  uint8_t unit_half = 0;
  uint8_t key = 0;
  if (!device.NandFn15Read(sector.data(), kSegmentSector) || !attributes.Parse(sector) ||
      !attributes.LookupBySize(flash_.pageSize, flash_.spareSize, &unit_half, &key)) {
    Note("no segment value: the read ends here");
    return;
  }
  // The key found for this page and spare size replaces the default, and the set-up is repeated to
  // send it before the added lists are read.
  segment_ = key;
  ConfigureFlashAccess(device);
  ReadAddedBadBlocks(flash, info_location_.data());
}

}  // namespace station::ui
