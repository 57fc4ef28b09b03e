#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "station/device/usb_port_record.h"
#include "station/port/mp_device.h"
#include "station/settings/flash_ini_database.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"
#include "station/ui/port_display.h"
#include "ze_api.h"

// A drive on an operator port turned into its production object: opened, identified through the
// part database, filtered by the station's part rules and given its execute firmware. The main
// dialog calls BuildPortDevice under its device lock once it has emptied the port's slot.
namespace station::ui {

// True for the flash makers the station produces with; false for a null text.
bool IsListedFlashVendor(const char* vendor);

// The device-map texts. A map holds, for chip enable c and channel h, its ID bytes at
// (c x channels + h) x length. The builders write one text per position into a buffer of
// kIdMapBufferSize bytes: at most kIdMapTextLimit characters (a position's text goes in whole or
// not at all), a zero after them, and the channel count, chip-enable count and text length per
// position in the buffer's last three bytes.
inline constexpr size_t kIdMapBufferSize = 1024;
inline constexpr size_t kIdMapTextLimit = 1020;
inline constexpr size_t kIdMapChannelsByte = 1021;
inline constexpr size_t kIdMapCesByte = 1022;
inline constexpr size_t kIdMapLengthByte = 1023;
inline constexpr uint8_t kIdMapMaxChannels = 4;
inline constexpr uint8_t kIdMapMaxCes = 8;
inline constexpr uint8_t kIdMapMaxIdBytes = 16;

// The database-matched texts: each position's ID as the longest ID of the part database that
// begins it; positions the database does not know are skipped. One part on every chip found, or
// the map is refused (0, channels and CEs 0). On success the counts become the channels of chip
// enable 0 and the chip enables of channel 0 that hold the part, the length the part ID's bytes.
bool MatchFlashIds(uint8_t* channels, uint8_t* ces, uint8_t* id_length, const uint8_t* map,
                   char* id_text, const station::CFlashIniDatabase& database);
// The raw "%02X" texts of every position; the counts stay as given.
bool RawFlashIds(uint8_t* channels, uint8_t* ces, uint8_t* id_length, const uint8_t* map,
                 char* id_text);

// What the identification of a device map yields: channels, chip enables, the part's ID text.
struct FlashMapIdentity {
  uint8_t channels = 0;
  uint8_t ces = 0;
  char id_text[33] = {};
};
static_assert(sizeof(FlashMapIdentity) == 35);

// The device-map callbacks' work. IdentifyFromMap fills the identity from the matched map (false
// for a null map, identity or map bytes, and for a refused map); RawIdFromMap writes the raw map
// into a kIdMapBufferSize buffer.
bool IdentifyFromMap(const ZeDeviceMap* map, FlashMapIdentity* identity,
                     const station::CFlashIniDatabase& database);
bool RawIdFromMap(const ZeDeviceMap* map, char* buffer);

// The execute-firmware flavour of a flash part, 0..7 (0: the model's plain firmware).
int FirmwareFlavour(const station::port::FlashInfoRecord& record);

// "*_<cell><maker><part><planes>_*_*.BIN" of a flash record: the name pattern of a part's own
// execute firmware.
std::string FirmwareNamePattern(const station::port::FlashInfoRecord& record);
// The first file of `folder` (ending in '/') that matches the record's pattern, into *name.
bool BuildFirmwarePattern(const station::port::FlashInfoRecord& record, const std::string& folder,
                          std::string* name);

// Where a controller's execute firmware is looked for: the folder, whether the part's own
// pattern is tried first, and the model's pattern (alone, or after the part's pattern found
// nothing).
struct FirmwareSearch {
  std::string folder;  // ends with '/'
  bool part_pattern_first = false;
  std::string pattern;
};
FirmwareSearch PlanFirmwareSearch(const std::string& program_folder, bool m_and_h,
                                  const std::string& model, const std::string& title, int flavour,
                                  const station::port::FlashInfoRecord& record,
                                  const station::CProductionSetting& setting);

// Everything one device creation reads from the dialog, by value or const reference.
struct CreateDeviceInputs {
  const station::StationConfigValues* app = nullptr;           // title, VendorIndex, CheckDQS, ...
  const station::CStationConfig* config = nullptr;             // validN, CheckBadCol read on use
  std::string program_folder;                                  // ends with '/'
  bool force_block = false;                                    // the application's ForceBlock
  bool m_and_h = false;                                        // box 1101 ticked
  bool exe_disable = false;                                    // box 1102 ticked
  std::shared_ptr<const station::CProductionSetting> setting;  // the dialog's snapshot
  void* database = nullptr;                                    // the hollin handle (HLN_Initialize)
  std::function<void(const std::string& text)> message_box;    // "Can't find firmware bin file"
  bool force = false;
};

// Looks up the execute firmware of the device's controller and flash flavour and hands its path
// to the device. With "Exe. Disable" ticked nothing is looked up and the name is empty. False,
// after the message box, when no file is found; false for a null device or inquiry.
bool FindFirmwareFile(const CreateDeviceInputs& inputs, station::port::CMPDevice* device,
                      const ZeInquiryInfo* inquiry, int flavour, std::string* file_name);

// The outcome of one creation for port p.
struct CreateDeviceOutcome {
  int result = 0;                                    // CreateDevice's return value
  std::unique_ptr<station::port::CMPDevice> device;  // null: the slot stays empty
  bool clear_controls = false;                       // empty the port's controls first
  PortDisplay display;                               // what the port shows afterwards
  bool status_colour_set = false;                    // display.status_text_colour applies
  bool button_kept = false;                          // display.button_enabled does not apply
  std::string flash_type_label;                      // label 1098; empty: unchanged
  uint32_t capacity = 0;                             // sectors, 0 when not read
  uint32_t nftl_version = 0;
  uint8_t drive_kind = 0;
  std::string firmware_file_name;  // the port's own firmware name
};

// Opens the drive of `slot`, builds and identifies port p's device. A drive refused as
// unsupported, without a part in the database or without firmware for its part stays in the
// outcome in state 4 with the reason in its status text; the other refusals drop it.
CreateDeviceOutcome BuildPortDevice(const CreateDeviceInputs& inputs, uint32_t port,
                                    const station::UsbPortRecord& slot);

}  // namespace station::ui
