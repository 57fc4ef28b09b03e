// Read: the report values of a drive, then its tables.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/mp_record_reader.h"

namespace viewer {

namespace {

constexpr size_t kReadBlockSize = 4096;
constexpr uint8_t kOnfiKinds[] = {16, 32};
constexpr uint8_t kCellMlc = 0x08;
constexpr uint8_t kCellTlc = 0x10;
constexpr uint8_t kCellTlcE170 = 0x18;
// The TOGGLE flash ID drops these digit pairs, each position counted after the drops before it.
constexpr size_t kToggleDroppedPairs[] = {4, 6, 8, 10, 12, 14};
constexpr size_t kIdGroups = 6;

}  // namespace

// Whole megabytes with the remainder dropped: 2048 sectors give "1 MB", 2047 give "0 MB".
std::string CapacityText(uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 " MB", sectors * 512 / (1024 * 1024));
  return text;
}

std::string InterfaceModeOf(const std::array<uint8_t, pinf::kFlashOrganisationSize>& org) {
  // The synchronous flag is tested before the interface byte, so an all-zero entry reads as ASYNC
  // and an unlisted synchronous kind as TOGGLE.
  if ((org[pinf::kOrgFlags] & pinf::kOrgSynchronous) == 0) return "ASYNC";
  for (uint8_t kind : kOnfiKinds) {
    if (org[pinf::kOrgInterface] == kind) return "ONFI";
  }
  return "TOGGLE";
}

std::string MemoryCellOf(const std::array<uint8_t, pinf::kFlashOrganisationSize>& org,
                         int controller_code) {
  switch (org[pinf::kOrgFlags] & pinf::kOrgCellMask) {
    case 0:
      return "SLC";
    case kCellMlc:
      return "MLC";
    case kCellTlc:
      return "TLC";
    case kCellTlcE170:
      // One controller code takes both cell bits set as TLC; for other codes the cell type stays
      // blank.
      return controller_code == kCodeE170 ? "TLC" : "";
  }
  return "";
}

std::string FlashIdText(const std::string& digits, bool toggle) {
  std::string id = digits;
  if (toggle) {
    // Each erase shifts the rest left, so twelve bytes 00 to 0B lose 02, 04, 06, 08 and 0A, and
    // the text becomes 00-01-03-05-07-09.
    for (size_t position : kToggleDroppedPairs) {
      if (position < id.size()) id.erase(position, 2);
    }
  }
  std::string text;
  for (size_t g = 0; g < kIdGroups; ++g) {
    if (g != 0) text += "-";
    // A short ID leaves its groups blank but keeps the dashes; an empty one gives five dashes.
    if (2 * g < id.size()) text += id.substr(2 * g, 2);
  }
  return text;
}

bool CMPRecordReader::Read(uint8_t* work, SortingRecordList* list, const char* encryption,
                           bool soft_ecc, ReportValues* report) {
  (void)encryption;  // taken for the setting's sake; the flash holds nothing it would change
  (void)soft_ecc;
  if (!open_ || work == nullptr || list == nullptr || report == nullptr) {
    return SetError(kErrorNotOpen);
  }
  std::vector<uint8_t> block(kReadBlockSize, 0);
  report->capacity = CapacityText(transport_->GetCapacity());
  // A failed version read is no error here: it marks the drive as ROM code, which skips the info
  // block and leaves the later report fields as the caller passed them.
  rom_code_ = !ReadFwVersion(&report->firmware_version);
  report->rom_code = rom_code_;
  if (!rom_code_) {
    if (!ReadInfoBlock(block.data(), block.size())) return false;
    const bool wide = controller_code_ == kCodeE260En || controller_code_ == kCodeE270 ||
                      controller_code_ == kCodeE170;
    if (!pinf_.Parse(block.data(), wide ? pinf::kImageSize : pinf::kShortBlock)) {
      return SetError(kErrorMpInfo);
    }
    const auto& org = pinf_.GetFlashOrganisation();
    // One byte holds both counts: 0x21 is channel 1 and bank 2.
    report->channel = org[pinf::kOrgBankChannel] & 0x0F;
    report->bank = org[pinf::kOrgBankChannel] >> 4;
    report->plane = org[pinf::kOrgPlanes];
    report->interface_mode = InterfaceModeOf(org);
    // Needs interface_mode set just above, because only TOGGLE IDs lose digit pairs.
    report->flash_id = FlashIdText(full_id_, report->interface_mode == "TOGGLE");
    report->memory_cell = MemoryCellOf(org, controller_code_);
    report->serial_number = pinf_.serial_text().str();
    report->production_info = pinf_.GetProductionInfo();
    // Last chance to stop before the table dump starts.
    if (Stopped()) return SetError(kErrorStop);
  }
  return DumpIdbt(list);
}

}  // namespace viewer
