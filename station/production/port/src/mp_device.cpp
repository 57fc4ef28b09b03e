/*
 * Holds a port's device object together: it owns the drive handle and the library handle opened on
 * it, passes calls through to the library, and keeps copies of the port record, flash information
 * and run settings that the test steps read. Open comes before the library calls, and the settings
 * must be in place before the setters and lookups that derive values from them. Stop requests and
 * the report log are kept here too.
 */
#include "station/port/mp_device.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "platform/storage_io.h"
#include "station/port/port_helpers.h"
#include "station/texts/mp_error_code.h"

namespace station::port {
namespace {

constexpr uint32_t kReportLogLevel = 1;
constexpr const char* kReportLogFolder = "MPLog";

// The window only wants the library to read the map; the map itself is not kept.
void IgnoreDeviceMap(const ZeDeviceMap* /*map*/, void* /*user*/) {}

}  // namespace

CMPDevice::CMPDevice() : exchange_buffer_(kExchangeBufferSize) {
  // The descriptor points into this object's own buffer, so whatever is later written to the
  // buffer, such as the run information, is what the descriptor refers to.
  exchange_descriptor_.offset = kExchangePinfOffset;
  exchange_descriptor_.length = static_cast<uint16_t>(kExchangeBufferSize);
  exchange_descriptor_.data = exchange_buffer_.getuBuffer();
}

CMPDevice::~CMPDevice() {
  Close();
}

bool CMPDevice::Open(HANDLE drive, bool current) {
  // The device owns what it holds: a second open would otherwise lose both handles unclosed.
  Close();
  drive_handle_ = drive;
  library_handle_ = current ? ZE_OpenDevice(drive) : ZE_OpenDowngradeDevice(drive);
  // On failure the drive handle stays held, and the next Close or the destructor releases it.
  return library_handle_ != nullptr;
}

void CMPDevice::Close() {
  // A handle the library would not close is kept, so that nothing else reuses it unclosed.
  if (library_handle_ != nullptr && ZE_CloseDevice(library_handle_) != 0) {
    library_handle_ = nullptr;
  }
  // The library handle was opened on this drive handle, so it is closed first.
  if (drive_handle_ != nullptr) {
    platform::CloseDrive(drive_handle_);
    drive_handle_ = nullptr;
  }
}

int CMPDevice::SetCERouter(int channel, uint32_t routing) {
  if (library_handle_ == nullptr) return 0;
  return ZE_SetCERouter(library_handle_, channel, routing);
}

int CMPDevice::Inquiry(ZeInquiryInfo* out) {
  return ZE_Inquiry(library_handle_, out);
}

int CMPDevice::GetDeviceMap() {
  // Only fills the context argument; the callback ignores it.
  uint32_t local = 0;
  return ZE_GetDeviceMap(library_handle_, IgnoreDeviceMap, &local);
}

int CMPDevice::GetDeviceMapEx(ZeDeviceMapCallback callback, void* context) {
  return ZE_GetDeviceMap(library_handle_, callback, context);
}

void CMPDevice::SetFirmwareFilePath(const char* path) {
  // A null path is kept as empty text, because a std::string cannot be assigned a null pointer;
  // the library gets the pointer as given.
  image_package_path_ = path != nullptr ? path : "";
  ZE_SetFirmwareFilePath(library_handle_, path);
}

void CMPDevice::ExecuteFileDisable(BOOL disable) {
  ZE_ExecuteFileDisable(library_handle_, disable);
}

int CMPDevice::IsONFIDDRFlash(const char* vendor_name) {
  uint32_t code = 0;
  // The result is not checked: an unknown vendor name leaves the code at 0, and that is what the
  // library is asked about.
  FlashVendorName(vendor_name, &code);
  return ZE_IsONFIDDRFlash(library_handle_, static_cast<int>(code));
}

int CMPDevice::GetNFTLVersion(uint32_t* out) {
  return ZE_GetNFTLVersion(library_handle_, out);
}

uint32_t CMPDevice::GetCapacity() {
  if (drive_handle_ == nullptr) return 0;
  CScsiHandle scsi;
  scsi.handle = drive_handle_;
  uint32_t last_lba = 0;
  if (!ReadCapacity(scsi, &last_lba)) return 0;
  // The drive reports the address of its last sector, so the count is one more: a last address of
  // 999 means 1000 sectors. A return of 0 stands for a missing handle or a failed read.
  return last_lba + 1;
}

// Intel and Micron share their codes, and the choice between the two depends on the stored flash
// information, so SetFlashInfo has to run first. SpecTek takes the plain Micron code whatever the
// variant. An unknown name returns false and leaves the code untouched.
bool CMPDevice::FlashVendorName(const char* vendor_name, uint32_t* code) const {
  if (vendor_name == nullptr || code == nullptr) return false;
  const std::string name = vendor_name;
  if (name == "Samsung") {
    *code = kVendorCodeSamsung;
  } else if (name == "Intel" || name == "Micron") {
    *code = flash_info_.vendorVariant == kVendorVariantMicronSecond ? kVendorCodeMicronSecond
                                                                    : kVendorCodeMicron;
  } else if (name == "Hynix") {
    *code = kVendorCodeHynix;
  } else if (name == "Toshiba") {
    *code = kVendorCodeToshiba;
  } else if (name == "SanDisk") {
    *code = kVendorCodeSanDisk;
  } else if (name == "SpecTek") {
    *code = kVendorCodeMicron;
  } else {
    return false;
  }
  return true;
}

void CMPDevice::RequestStop() {
  stop_word_.store(1);
  stop_byte_.store(1);
}

bool CMPDevice::SetPortRecord(const CPortRecord* record) {
  if (record == nullptr) return false;
  port_record_ = *record;
  return true;
}

bool CMPDevice::SetFlashInfo(const FlashInfoRecord* record) {
  if (record == nullptr) return false;
  std::memcpy(&flash_info_, record, sizeof(flash_info_));
  return true;
}

bool CMPDevice::SetRunSettings(const CProductionSetting* settings) {
  if (settings == nullptr) return false;
  run_settings_ = *settings;
  return true;
}

void CMPDevice::SetStatusCallback(PortStatusCallback callback, void* context) {
  status_callback_ = callback;
  callback_context_ = context;
}

void CMPDevice::SetAdvancedSettings(const char* text) {
  // Text too long for the field is cut and still terminated, and passing it through "%s" keeps
  // percent signs in it from being read as formats.
  std::snprintf(advanced_settings_, sizeof(advanced_settings_), "%s", text != nullptr ? text : "");
}

void CMPDevice::SetTitle(const char* text) {
  if (text == nullptr || title_ == text) return;
  title_ = text;
}

void CMPDevice::SetStationRunInfo(StationRunInfo info) {
  // The format kind is taken from the stored run settings and replaces the caller's byte, so
  // SetRunSettings must come first. The caller's own record is unchanged because it was passed by
  // value.
  info.bytes[kStationRunInfoFormatKind] = run_settings_.LowLevelFormat == 1 ? 1 : 0;
  std::memcpy(exchange_buffer_.getuBuffer() + kExchangeRunInfoOffset, info.bytes,
              kStationRunInfoSize);
}

bool CMPDevice::LoadRegisterFile(const char* path) {
  if (path == nullptr) return false;
  // The old table goes before the file is opened, so a failed load leaves no registers of an
  // earlier file behind.
  control_registers_.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  // Only a regular file has a length to read: a folder opens here too, and its "length" would
  // size the table to nonsense.
  struct stat status {};
  bool read = false;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    control_registers_.assign(static_cast<size_t>(status.st_size), 0);
    read = std::fread(control_registers_.data(), 1, control_registers_.size(), file) != 0;
  }
  std::fclose(file);
  return read;
}

void CMPDevice::EnableLog(uint32_t port_number, uint8_t flag) {
  // Any flag but 1 silences LogText through this field alone; the log object itself is not
  // switched off.
  log_flag_ = flag;
  if (flag != 1) return;
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "%u_Report_", port_number);
  report_log_.SetLogPreHeader(prefix);
  report_log_.SetSubPath(kReportLogFolder);
  report_log_.EnableLLog(true);
}

void CMPDevice::LogText(const char* text) {
  if (log_flag_ != 1 || text == nullptr) return;
  report_log_.LogMessage(kReportLogLevel, "%s", text);
}

int CMPDevice::IsBCTSignature(const uint8_t* block) {
  if (block == nullptr) return 0;
  return block[0] == '_' && block[1] == 'B' && block[2] == 'C' && block[3] == 'T' ? 1 : 0;
}

uint32_t CMPDevice::GetErrorNumber() const {
  // The last error is reported only in the failed state, so an error code left over in any other
  // state reads as 0.
  if (GetState() != PortState::kFailed) return 0;
  return texts::ErrorDisplayNumber(GetLastError());
}

}  // namespace station::port
