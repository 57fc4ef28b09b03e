/*
 * Turns one USB port record into a device that can be started, or into the reason why it cannot.
 * Build opens the drive, finds a first firmware file and reads the flash identity; BuildSupported
 * then applies the part rules, gives the device its record and settings, and searches firmware
 * again for that flash. The steps share one Creation, whose outcome carries device, texts and
 * colours back to the caller. A drive ends up dropped, kept but marked unsupported, or kept and
 * ready.
 */
#include "station/ui/device_creation.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "brisa/fifobuffer.h"
#include "chip_enable_probe.h"
#include "hollin.h"
#include "platform/drive_letters.h"
#include "platform/storage_io.h"

namespace station::ui {

namespace {

using station::port::CMPDevice;
using station::port::CPortRecord;
using station::port::FlashInfoRecord;

constexpr const char* kNoFlashPrefix = "0000000000";
constexpr size_t kIdTextShown = 32;
constexpr uint32_t kSectorsPerMegabyte = 2048;

// The format must hold exactly one %s. A result longer than 127 characters is cut to fit the line.
std::string Format(const char* format, const std::string& text) {
  char line[128];
  std::snprintf(line, sizeof line, format, text.c_str());
  return line;
}

// strnlen stops at the field's end, so a field filled to its last byte without a terminator still
// reads within bounds.
std::string RecordText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// An empty ID and one that starts with ten zeros both count as no usable flash.
bool Unsupported(const std::string& id) {
  return id.empty() || id.compare(0, std::strlen(kNoFlashPrefix), kNoFlashPrefix) == 0;
}

// One creation's working state.
struct Creation {
  // The references are borrowed from BuildPortDevice's caller, so a Creation must not outlive that
  // call.
  const CreateDeviceInputs& inputs;
  uint32_t port;
  const station::UsbPortRecord& slot;
  CreateDeviceOutcome out;
  // A working copy: channels and banks are overwritten with the identified counts without touching
  // the snapshot in inputs.setting.
  station::CProductionSetting setting;
  station::CFlashIniDatabase ids;
  FlashMapIdentity identity;
  // Empty means that no capacity was read; ShowIdentity and FinishDisplay choose the status colour
  // by it.
  std::string capacity_text;
  bool manual = false;
};

// The drive is dropped: the port shows why, in red, with its button disabled.
void Refuse(Creation& c, const std::string& text) {
  c.out.device.reset();
  c.out.result = 0;
  // Clear empties the status text, so it has to run before the refusal is written.
  c.out.display.Clear();
  c.out.display.status_text = text;
  c.out.display.status_text_colour = kColourRed;
  c.out.status_colour_set = true;
}

// The drive stays in the slot but is never started.
void KeepUnsupported(Creation& c, const std::string& text, bool red) {
  c.out.device->MarkUnsupported();
  c.out.display.status_text = text;
  if (red) {
    c.out.display.status_text_colour = kColourRed;
    c.out.status_colour_set = true;
  }
}

// A capacity of 0 leaves capacity_text empty. Otherwise sectors become megabytes, so 62,914,560
// gives 30720 MB. The version is unpacked from the low byte up, of which only four bits count:
// 0x00030201 is shown as (V1.02.03 ).
void ReadCapacity(Creation& c) {
  CMPDevice& device = *c.out.device;
  c.out.capacity = device.GetCapacity();
  if (c.out.capacity == 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "capacity:%u MB", c.out.capacity / kSectorsPerMegabyte);
  c.capacity_text = text;
  uint32_t v = 0;
  if (device.GetNFTLVersion(&v) != 0) {
    std::snprintf(text, sizeof text, "(V%u.%02u.%02u )", v & 0x0F, (v >> 8) & 0xFF,
                  (v >> 16) & 0xFF);
    c.capacity_text += text;
    c.out.nftl_version = v;
  }
}

void GivePortRecord(Creation& c) {
  CPortRecord record;
  record.port_index = static_cast<uint8_t>(c.port);
  record.device_path = c.slot.device_path;
  record.device_node = c.slot.device_node;
  record.drive_type = platform::kDriveRemovable;
  c.out.device->SetPortRecord(&record);
}

// The device-map callbacks' contexts.
struct IdentifyContext {
  FlashMapIdentity* identity;
  const station::CFlashIniDatabase* ids;
};
void IdentifyCallback(const ZeDeviceMap* map, void* user) {
  auto* context = static_cast<IdentifyContext*>(user);
  IdentifyFromMap(map, context->identity, *context->ids);
}
void RawCallback(const ZeDeviceMap* map, void* user) {
  RawIdFromMap(map, static_cast<char*>(user));
}

// A forced identity comes wholly from the setting and the device map is not used to identify the
// flash. Otherwise the map is read twice, because the probe between the reads can change the
// routing the map depends on.
void ReadIdentity(Creation& c) {
  CMPDevice& device = *c.out.device;
  c.manual = c.setting.ForceID != 0;
  if (c.manual) {
    c.identity.channels = static_cast<uint8_t>(c.setting.channels);
    c.identity.ces = static_cast<uint8_t>(c.setting.banks);
    std::snprintf(c.identity.id_text, sizeof c.identity.id_text, "%s",
                  c.setting.forcedFlashID.c_str());
    ProbeChipEnableRouting(device, c.slot.device_path, RoutingSource::kChannelMap);
    return;
  }
  IdentifyContext context{&c.identity, &c.ids};
  device.GetDeviceMapEx(IdentifyCallback, &context);
  // Without a usable ID there is no probe; Build makes the same test on the identity left here and
  // reports the drive as unsupported.
  if (Unsupported(c.identity.id_text)) return;
  ProbeChipEnableRouting(device, c.slot.device_path, RoutingSource::kPositionMap);
  // Start from an empty identity, so that nothing found under the earlier routing mixes with the
  // second read.
  c.identity = FlashMapIdentity{};
  device.GetDeviceMapEx(IdentifyCallback, &context);
}

// Compares whole numbers, not text: in "3, 5x" both 3 and 5 match, since strtoll skips leading
// blanks and stops at the first non-digit. An item without digits is passed over and does not
// count as 0.
bool InNumberList(const std::string& list, int64_t number) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    const long long value = std::strtoll(item.c_str(), &end, 10);
    if (end != item.c_str() && value == number) return true;
  }
  return false;
}

// The station's part rules; the refusal's text when the part is not produced here.
bool PassesPartFilters(Creation& c, const FlashInfoRecord& record, std::string* refusal) {
  const std::string id = RecordText(record.flashId, sizeof record.flashId);
  if (!IsListedFlashVendor(RecordText(record.vendor, sizeof record.vendor).c_str())) {
    *refusal = Format("Flash Not Support (ID:%s)", id);
    return false;
  }
  // The record's ID may run longer than the ID its section is filed under.
  brisa::fifobuffer section_id;
  // The item and die-count calls below name no part: they read the one made current here, so this
  // has to come first. When the database has no section for the ID, the record's own text is used.
  c.ids.SetCurrentPart(c.ids.FindId(id.c_str(), &section_id) ? section_id.getString() : id.c_str());
  int64_t second = 0;
  int64_t thirteenth = 0;
  int64_t dies = 1;
  const bool has_second = c.ids.GetIntListItem(2, &second);
  if (!c.ids.GetIntListItem(13, &thirteenth)) thirteenth = 0;
  c.ids.GetDieCount(&dies);
  const std::string valid = c.inputs.config != nullptr ? c.inputs.config->GetValidN() : "";
  // An empty list switches this rule off. With a list, a part that has no item 2 is refused just
  // like one whose number is not in it.
  if (!valid.empty() && (!has_second || !InNumberList(valid, second))) {
    *refusal = Format("Flash Not Support (ID:%s)", id);
    return false;
  }
  const int32_t check_bad_columns =
      c.inputs.config != nullptr ? c.inputs.config->GetCheckBadCol() : 0;
  // All three conditions must hold for a refusal, so a single-die part passes, and so does one
  // without item 13, which counts as 0.
  if (check_bad_columns != 0 && dies >= 2 && thirteenth != 0) {
    *refusal = Format(" Flash Not Support (ID:%s)", id);
    return false;
  }
  return true;
}

// Cuts 2096 blocks (0x830) to 2048 (0x800), and only when the input flag, the ID text, the sorting
// level and the exact block count all agree. It has to run before SetFlashInfo hands the record to
// the device.
void ApplyForceBlock(const Creation& c, FlashInfoRecord* record) {
  constexpr uint16_t kForcedFrom = 0x830;
  constexpr uint16_t kForcedTo = 0x800;
  constexpr int32_t kForcedSortingLevel = 4;
  if (c.inputs.force_block &&
      RecordText(record->flashId, sizeof record->flashId).find("8984643CA90C") !=
          std::string::npos &&
      c.setting.SortingLevel == kForcedSortingLevel && record->blocks == kForcedFrom) {
    record->blocks = kForcedTo;
  }
}

// A forced identity is looked up by ID alone; one read from the drive also passes its chip-enable
// count. The buffer starts zeroed, so a lookup that writes nothing gives an empty part number.
std::string PartNumber(const Creation& c, const FlashInfoRecord& record) {
  char number[HLN_PART_NUMBER_SIZE] = {};
  if (c.manual) {
    HLN_GetFlashPartNumberByID(c.inputs.database, &record, c.identity.id_text, number);
  } else {
    HLN_GetFlashPartNumberByIDEx(c.inputs.database, &record, c.identity.id_text, c.identity.ces,
                                 number);
  }
  return RecordText(number, sizeof number);
}

// The flag bits settle the clear cases and the device is asked about the rest: flags 1 or 3 mean
// DDR, 0 or 4 do not, while 2 or 5 depend on IsONFIDDRFlash. Without the CheckDQS option the
// answer is false.
bool IsDdr(const Creation& c, const FlashInfoRecord& record) {
  if (c.inputs.app == nullptr || !c.inputs.app->CheckDQS) return false;
  const uint8_t flags = record.interfaceFlags;
  const bool bit0 = (flags & 1) != 0;
  const bool bit1 = (flags & 2) != 0;
  const bool bit2 = (flags & 4) != 0;
  if (bit0 && !bit2) return true;
  if (!bit0 && !bit1) return false;
  return c.out.device->IsONFIDDRFlash(record.vendor) != 0;
}

void ShowIdentity(Creation& c, const FlashInfoRecord& record, const std::string& part_number) {
  const std::string ddr = IsDdr(c, record) ? "(DDR)" : "";
  const std::string vendor = RecordText(record.vendor, sizeof record.vendor);
  char text[256];
  std::snprintf(text, sizeof text, "%s%s %s(%s)\r\nCH:%d,CE:%d, ", ddr.c_str(), vendor.c_str(),
                part_number.c_str(), c.identity.id_text, c.identity.channels, c.identity.ces);
  c.out.display.status_text = text + c.capacity_text;
  // Without a capacity the colour is left to FinishDisplay, which then sets black.
  if (!c.capacity_text.empty()) {
    c.out.display.status_text_colour = kColourIdentity;
    c.out.status_colour_set = true;
  }
  std::snprintf(text, sizeof text, "%s%s %s(%s)CH:%d,CE:%d(%s)", ddr.c_str(), vendor.c_str(),
                part_number.c_str(), c.identity.id_text, c.identity.channels, c.identity.ces,
                c.manual ? "Manual" : "Auto");
  c.out.flash_type_label = text;
}

// The common end of a device that stays: ready to be started unless marked otherwise.
void FinishDisplay(Creation& c) {
  PortDisplay& display = c.out.display;
  display.button_enabled = true;
  display.progress = 0;
  display.status_back_colour = kColourButtonFace;
  display.result_back_colour = kColourButtonFace;
  // With a capacity, the colour chosen earlier has to survive, so black is set only when there is
  // none.
  if (c.capacity_text.empty()) {
    display.status_text_colour = kColourBlack;
    c.out.status_colour_set = true;
  }
  c.out.result = 1;
}

// Steps after the drive opened and was identified as a part of the database.
void BuildSupported(Creation& c) {
  CMPDevice& device = *c.out.device;
  FlashInfoRecord record{};
  // An ID missing from the database keeps the drive in its slot with result 1, whereas a part
  // turned down by the filters below is dropped with result 0.
  if (HLN_GetFlashInfoByID(c.inputs.database, c.identity.id_text, &record) == 0) {
    KeepUnsupported(c, Format("Flash Not Support (ID:%s)", c.identity.id_text), false);
    FinishDisplay(c);
    return;
  }
  std::string refusal;
  if (!PassesPartFilters(c, record, &refusal)) {
    Refuse(c, refusal);
    return;
  }
  GivePortRecord(c);
  // The identified counts must be in the working copy before SetRunSettings passes it to the
  // device.
  c.setting.channels = c.identity.channels;
  c.setting.banks = c.identity.ces;
  ApplyForceBlock(c, &record);
  device.SetFlashInfo(&record);
  device.SetRunSettings(&c.setting);
  const std::string part_number = PartNumber(c, record);
  ZeInquiryInfo inquiry{};
  device.Inquiry(&inquiry);
  std::string firmware;
  // This search can be narrower than the one in Build, which ran with flavour 0 before the flash
  // was known. It relies on SetFlashInfo above, because FindFirmwareFile reads the record back
  // from the device.
  if (!FindFirmwareFile(c.inputs, &device, &inquiry, FirmwareFlavour(record), &firmware)) {
    // The text alone changes: the status keeps the colour it was shown in.
    KeepUnsupported(c, Format("Can't find firmware bin file (ID:%s)", c.identity.id_text), false);
    c.out.display.button_enabled = true;
    // Result 0 does not mean an empty slot here: the device stays in the outcome, marked
    // unsupported.
    c.out.result = 0;
    return;
  }
  c.out.firmware_file_name = firmware;
  ShowIdentity(c, record, part_number);
  FinishDisplay(c);
}

// The order matters: the model has to have firmware before the flash is identified, and the ID
// database has to be loaded before ReadIdentity, whose callback looks parts up in it. A drive that
// cannot be opened clears the port's controls without a message.
void Build(Creation& c) {
  HANDLE drive = platform::OpenDrive(c.slot.device_path.c_str());
  if (drive == nullptr) {
    c.out.clear_controls = true;
    return;
  }
  c.out.device = std::make_unique<CMPDevice>();
  CMPDevice& device = *c.out.device;
  if (!device.Open(drive, c.inputs.m_and_h)) {
    Refuse(c, "Flash Not Support (ID:)");
    return;
  }
  ReadCapacity(c);
  c.out.drive_kind = c.slot.storage_kind;
  GivePortRecord(c);
  const int32_t save_log = c.inputs.config != nullptr ? c.inputs.config->GetSaveMPLog() : 0;
  device.EnableLog(c.port, save_log != 0 ? 1 : 0);
  ZeInquiryInfo inquiry{};
  device.Inquiry(&inquiry);
  std::string firmware;
  // With no file for the model the device is dropped and the controls are cleared; the port shows
  // no refusal text.
  if (!FindFirmwareFile(c.inputs, &device, &inquiry, 0, &firmware)) {
    c.out.device.reset();
    c.out.clear_controls = true;
    return;
  }
  c.out.firmware_file_name = firmware;
  if (c.inputs.setting) c.setting = *c.inputs.setting;
  c.ids.Load((c.inputs.program_folder + "FlashDatabase.ini").c_str());
  ReadIdentity(c);
  if (Unsupported(c.identity.id_text)) {
    // An empty ID is replaced by the raw map text, cut to 32 characters, so the message still
    // shows what the drive returned. An ID of zeros is shown as it is.
    if (c.identity.id_text[0] == '\0') {
      char buffer[kIdMapBufferSize] = {};
      device.GetDeviceMapEx(RawCallback, buffer);
      std::snprintf(c.identity.id_text, sizeof c.identity.id_text, "%.*s",
                    static_cast<int>(kIdTextShown), buffer);
    }
    // This path skips FinishDisplay, which would turn the red text black when no capacity was
    // read.
    KeepUnsupported(c, Format("Flash Not Support (ID:%s)", c.identity.id_text), true);
    c.out.display.button_enabled = true;
    c.out.button_kept = c.inputs.force;
    c.out.result = 1;
    return;
  }
  BuildSupported(c);
}

}  // namespace

CreateDeviceOutcome BuildPortDevice(const CreateDeviceInputs& inputs, uint32_t port,
                                    const station::UsbPortRecord& slot) {
  // The initialisers follow the field order of Creation, so a new field needs its place here too.
  Creation creation{inputs, port, slot, {}, {}, {}, {}, {}, false};
  Build(creation);
  // Covers the paths that drop or never create the device without setting a result.
  if (creation.out.device == nullptr) creation.out.result = 0;
  return std::move(creation.out);
}

}  // namespace station::ui
