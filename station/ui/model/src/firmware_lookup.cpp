/*
 * Chooses the firmware file for a drive from its model text, the station's title and its flash
 * record. FirmwareFlavour reduces the record to a number from 0 to 7, and PlanFirmwareSearch turns
 * number and model into a folder and a name pattern without touching the disk. FindFirmwareFile
 * carries out that plan and gives the path to the device. The flavour numbers link the vendor
 * functions to the folder tables, so both sides must change together.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "station/device/file_helpers.h"
#include "station/ui/device_creation.h"

namespace station::ui {

namespace {

using station::port::FlashInfoRecord;

constexpr uint8_t kCellSlc = 0;
constexpr uint8_t kCellMlc = 1;
constexpr uint8_t kCellTlc = 2;

std::string_view Vendor(const FlashInfoRecord& record) {
  return {record.vendor, strnlen(record.vendor, sizeof record.vendor)};
}

bool IsMicronOrIntel(std::string_view vendor) {
  return vendor == "Micron" || vendor == "Intel";
}

// MLC is decided before the read-retry type is looked at. Results 1, 2 and 5 have folders in
// Ze260Folder only; FlavourFolder gives them none.
int HynixFlavour(const FlashInfoRecord& record) {
  if (record.cellType == kCellMlc) return 7;
  switch (record.readRetryType) {
    case 3:
    case 4:
      return 5;
    case 0x11:
      return 1;
    case 0x12:
      return 2;
    default:
      return 0;
  }
}

// Only TLC of variant 2 is split by planes, and only the low four bits count: planes 0x12 gives 2,
// hence flavour 3 and folder "6/".
int ToshibaFlavour(const FlashInfoRecord& record) {
  if (record.cellType == kCellMlc) return 7;
  if (record.cellType != kCellTlc || record.cellVariant != 2) return 0;
  switch (record.planes & 0x0F) {
    case 2:
      return 3;
    case 4:
      return 4;
    default:
      return 0;
  }
}

int SamsungFlavour(const FlashInfoRecord& record) {
  if (record.cellType == kCellMlc) return 7;
  return record.cellType == kCellTlc && record.cellVariant == 1 ? 6 : 0;
}

const char* CellLetter(uint8_t cell_type) {
  switch (cell_type) {
    case kCellSlc:
      return "S";
    case kCellMlc:
      return "M";
    case kCellTlc:
      return "T";
    default:
      return "*";
  }
}

const char* VendorCode(std::string_view vendor) {
  if (IsMicronOrIntel(vendor)) return "IM";
  if (vendor == "Samsung") return "SS";
  if (vendor == "Toshiba" || vendor == "SanDisk") return "ST";
  if (vendor == "Hynix") return "HY";
  return "*";
}

// The sub-folder of the flavours that have firmware of their own, after the model's folder.
const char* FlavourFolder(int flavour) {
  switch (flavour) {
    case 3:
      return "6/";
    case 4:
      return "7/";
    case 6:
      return "s21/";
    case 7:
      return "MLC/";
    default:
      return "";
  }
}

const char* Ze260Folder(int flavour) {
  // Flavours not listed here, 7 for MLC among them, search the model's folder itself.
  switch (flavour) {
    case 1:
      return "H/1/";
    case 2:
      return "H/2/";
    case 5:
      return "H/3/";
    default:
      return "";
  }
}

constexpr int kObpMlcType = 2;
constexpr const char* kObpMlcFolder = "OBP_MLC/";

// The inquiry's model text without the blanks and zeros that pad it.
std::string ModelText(const ZeInquiryInfo& inquiry) {
  if (inquiry.model == nullptr) return std::string();
  // The length bounds the read, so the model text need not be terminated; it ends at its first
  // zero byte if there is one.
  std::string model(inquiry.model, strnlen(inquiry.model, inquiry.model_length));
  while (!model.empty() && model.back() == ' ') model.pop_back();
  return model;
}

bool FindFirst(const std::string& folder, const std::string& pattern, std::string* name) {
  return station::FindFileContaining(folder + pattern, "", name);
}

}  // namespace

// The match is exact and case-sensitive, and a null vendor is not listed.
bool IsListedFlashVendor(const char* vendor) {
  if (vendor == nullptr) return false;
  for (const char* listed :
       {"Samsung", "Intel", "Micron", "Toshiba", "SanDisk", "Hynix", "SpecTek"}) {
    if (std::strcmp(vendor, listed) == 0) return true;
  }
  return false;
}

// MLC gives 7 for each vendor named here. A vendor without a rule, such as SpecTek, gets 0, the
// flavour without a sub-folder.
int FirmwareFlavour(const FlashInfoRecord& record) {
  const std::string_view vendor = Vendor(record);
  if (vendor == "Hynix") return HynixFlavour(record);
  if (vendor == "Toshiba" || vendor == "SanDisk") return ToshibaFlavour(record);
  if (vendor == "Samsung") return SamsungFlavour(record);
  if (vendor == "Micron" || vendor == "Intel" || vendor == "PSC") {
    return record.cellType == kCellMlc ? 7 : 0;
  }
  return 0;
}

// With part text "B16A", TLC, Micron and 2 planes the pattern is "*_TIMB162_*_*.BIN". A part whose
// first three characters include M, S or T is shifted behind a 0, so "M15" becomes "0M1". An
// unknown cell type or vendor becomes a wildcard.
std::string FirmwareNamePattern(const FlashInfoRecord& record) {
  std::string part(record.partText, strnlen(record.partText, sizeof record.partText));
  part.resize(std::min<size_t>(part.size(), 3));
  if (part.find_first_of("MST") != std::string::npos) part = "0" + part.substr(0, 2);
  return std::string("*_") + CellLetter(record.cellType) + VendorCode(Vendor(record)) + part +
         std::to_string(record.planes & 7) + "_*_*.BIN";
}

bool BuildFirmwarePattern(const FlashInfoRecord& record, const std::string& folder,
                          std::string* name) {
  return FindFirst(folder, FirmwareNamePattern(record), name);
}

// For model "ZE270X", title "270", flavour 4 and no OBP_MLC setting, the folder is
// bin/bin2/ZE270/7/ under the program folder when m_and_h is false, and the pattern is
// "*ZE270fw*.bin".
FirmwareSearch PlanFirmwareSearch(const std::string& program_folder, bool m_and_h,
                                  const std::string& model, const std::string& title, int flavour,
                                  const FlashInfoRecord& record,
                                  const station::CProductionSetting& setting) {
  const std::string base = program_folder + (m_and_h ? "bin/bin1/" : "bin/bin2/");
  const std::string m5 = model.substr(0, 5);
  const std::string m7 = model.substr(0, 7);
  // Where a branch looks at this, it replaces the flavour's folder; the plain ZE260 branch and the
  // last one ignore it.
  const bool obp_mlc = setting.OBPMLCType == kObpMlcType;
  FirmwareSearch search;
  if (model.find("ZE270") != std::string::npos && title == "270") {
    search.folder = base + m5 + "/" + (obp_mlc ? kObpMlcFolder : FlavourFolder(flavour));
    search.part_pattern_first = true;
    search.pattern = "*" + m5 + "fw*.bin";
  } else if (model.find("ZE170") != std::string::npos && title == "170") {
    // This model knows two sub-folders only: any flavour other than 0 that is not MLC goes to TLC.
    const char* kind = flavour == 0 ? "" : record.cellType == kCellMlc ? "MLC/" : "TLC/";
    search.folder = base + m5 + "/" + (obp_mlc ? kObpMlcFolder : kind);
    search.part_pattern_first = true;
    search.pattern = "*" + m5 + "fw*.bin";
  } else if (model.find("ZE260EN") != std::string::npos && (title == "260EN" || title == "260en")) {
    std::string kind = FlavourFolder(flavour);
    // The separate die-interleave folder needs all four: MLC flavour, Micron or Intel, more than
    // one die, and the setting switched on.
    if (flavour == 7 && IsMicronOrIntel(Vendor(record)) && record.dieCount > 1 &&
        setting.DieInterleave != 0) {
      kind = "MLC_DI/";
    }
    search.folder = base + m7 + "/" + (obp_mlc ? kObpMlcFolder : kind);
    search.pattern = "*" + m7 + "*.bin";
  } else if (model.find("ZE260") != std::string::npos) {
    // A ZE260EN model under another title also lands here, as its name contains ZE260; the more
    // specific test therefore has to stay first.
    search.folder = base + m5 + "/" + Ze260Folder(flavour);
    search.pattern = "*" + m5 + "*.bin";
  } else {
    search.folder = base + m5 + "/";
    search.pattern = "*" + m5 + "*.bin";
  }
  return search;
}

bool FindFirmwareFile(const CreateDeviceInputs& inputs, station::port::CMPDevice* device,
                      const ZeInquiryInfo* inquiry, int flavour, std::string* file_name) {
  if (device == nullptr || inquiry == nullptr || file_name == nullptr) return false;
  // Succeeds with an empty name and leaves the device's firmware path as it was.
  if (inputs.exe_disable) {
    file_name->clear();
    return true;
  }
  const std::string model = ModelText(*inquiry);
  if (model.compare(0, 5, "ZE260") == 0) device->SetDialogByte(1);
  const station::CProductionSetting defaults;
  const station::CProductionSetting& setting = inputs.setting ? *inputs.setting : defaults;
  const std::string title = inputs.app != nullptr ? inputs.app->title : std::string();
  const FirmwareSearch search =
      PlanFirmwareSearch(inputs.program_folder, inputs.m_and_h, model, title, flavour,
                         *device->GetFlashInfo(), setting);
  std::string name;
  // The pattern built from the flash record is tried first where the plan asks for it; the model's
  // pattern is the fallback, searched in the same folder.
  const bool found = (search.part_pattern_first &&
                      BuildFirmwarePattern(*device->GetFlashInfo(), search.folder, &name)) ||
                     FindFirst(search.folder, search.pattern, &name);
  if (!found) {
    if (inputs.message_box) inputs.message_box("Can't find firmware bin file");
    return false;
  }
  // The planned folder ends with '/', so the name can simply be appended.
  device->SetFirmwareFilePath((search.folder + name).c_str());
  device->ExecuteFileDisable(0);
  *file_name = name;
  if (device->IsLogEnabled() != 0) device->LogText(search.folder.c_str());
  return true;
}

}  // namespace station::ui
