/*
 * Installs and removes a USB lower filter driver through three things: a kernel service, a .sys
 * file in the system's DRIVERS folder and an entry in the LowerFilters value of the USB device
 * class. Installation handles them in that order and writes the filter entry last, so a failed
 * copy leaves the class key untouched. Removal takes out the filter entry alone and leaves the
 * service and the file in place. Both directions parse the filter list and recognise the driver's
 * entry in the same way, which keeps the entries of other filters.
 */
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/key_store.h"
#include "platform/service_control.h"
#include "platform/system_folders.h"
#include "station/device/file_helpers.h"
#include "station/device/host_setup.h"

namespace station {

namespace fs = std::filesystem;

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr const char* kServiceName = "ZEMPUSBFilter";
constexpr const char* kDriverFile = "ZEMPUSBFilter.sys";
constexpr const char* kUsbClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\";
constexpr const char* kLowerFilters = "LowerFilters";
constexpr const char* kUsbFlagsKey = "SYSTEM\\CurrentControlSet\\Control\\UsbFlags";

// Service names on Windows ignore case, so an entry written as "zempusbFILTER" must match too.
// Only A to Z are folded, and the literal has to remain the lower-case form of kServiceName.
bool IsOurFilter(const std::string& entry) {
  std::string lower = entry;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "zempusbfilter";
}

// The texts of a multi-text value, whatever type it was stored with.
std::vector<std::string> Entries(const platform::RegistryValue& value) {
  std::vector<std::string> texts;
  std::string current;
  // A zero byte ends a text and further zeros add nothing, so the closing double zero of a
  // multi-text value yields no empty entry.
  for (uint8_t b : value.data) {
    if (b != 0) {
      current += static_cast<char>(b);
    } else if (!current.empty()) {
      texts.push_back(std::move(current));
      current.clear();
    }
  }
  // Keeps the last text of a value stored without a closing zero.
  if (!current.empty()) texts.push_back(std::move(current));
  return texts;
}

void ReplaceService() {
  platform::Sleep(200);
  platform::Sleep(100);
  if (platform::ServiceExists(kServiceName)) platform::DeleteService(kServiceName);
  // Windows drops a deleted service only when its last handle is closed, and making the same name
  // before that fails; the pause leaves time for it.
  platform::Sleep(300);
  platform::ServiceConfig config;
  config.display_name = "Ostrel Filters Driver";
  config.type = platform::kServiceKernelDriver;
  config.start = platform::kServiceAutoStart;
  config.error_control = platform::kServiceErrorNormal;
  // Windows resolves this relative path against its own folder, so it must name the file that
  // CopyDriver writes.
  config.binary_path = "system32\\DRIVERS\\ZEMPUSBFilter.sys";
  config.load_order_group = "PnP Filter";
  // A service that cannot be made leaves the filter entry to decide the result, as there.
  platform::CreateService(kServiceName, config);
}

bool CopyDriver(const fs::path& source) {
  std::string system = platform::SystemFolder();
  if (system.empty()) return false;
  fs::path target = fs::path(system) / "DRIVERS" / kDriverFile;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // Windows refuses to copy over a hidden file, so the attribute is cleared first.
  if (fs::exists(target, ec)) SetFileHidden(target.string(), false);
  return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool RegisterFilter() {
  std::optional<RegistryKey> key = RegistryKey::Create(RegistryRoot::kLocalMachine, kUsbClassKey);
  if (!key) return false;
  std::optional<platform::RegistryValue> value = key->Query(kLowerFilters);
  std::vector<std::string> entries = value ? Entries(*value) : std::vector<std::string>();
  for (const std::string& entry : entries) {
    // A repeated installation ends here without writing, so the list gets no second entry.
    if (IsOurFilter(entry)) return true;
  }
  entries.push_back(kServiceName);
  return key->SetMultiString(kLowerFilters, entries) && key->Flush();
}

}  // namespace

bool InstallUsbFilterDriver(const std::string& program_folder) {
  if (program_folder.empty()) return false;
  fs::path driver = fs::path(program_folder) / "ZEMPUSBFilter" / "x86" / kDriverFile;
  // Checked before ReplaceService, so a missing driver file leaves an existing service alone.
  if (!FindFile(driver.string(), false)) return false;
  ReplaceService();
  if (!CopyDriver(driver)) return false;
  return RegisterFilter();
}

bool InstallUsbFilterDriver() {
  return InstallUsbFilterDriver(GetExeDirectory());
}

bool RemoveUsbFilterDriver() {
  std::optional<RegistryKey> key = RegistryKey::Open(RegistryRoot::kLocalMachine, kUsbClassKey);
  if (!key) return true;
  std::optional<platform::RegistryValue> value = key->Query(kLowerFilters);
  if (!value) return true;
  std::vector<std::string> entries = Entries(*value);
  std::vector<std::string> others;
  for (const std::string& entry : entries) {
    if (!IsOurFilter(entry)) others.push_back(entry);
  }
  if (others.size() == entries.size()) return true;
  // When no other filter remains, the value itself is deleted instead of being written as an empty
  // list.
  bool ok =
      others.empty() ? key->DeleteValue(kLowerFilters) : key->SetMultiString(kLowerFilters, others);
  // Flush stands first so that it runs even after a failed write; both must succeed.
  return key->Flush() && ok;
}

bool SetIgnoreHwSerialNumber(const char* vid_pid) {
  if (vid_pid == nullptr) return false;
  const char* colon = std::strchr(vid_pid, ':');
  if (colon == nullptr) return false;
  // Joins the parts around the first colon: "1234:5678" gives the value name
  // "IgnoreHWSerNum12345678".
  std::string name = "IgnoreHWSerNum" + std::string(vid_pid, colon) + std::string(colon + 1);
  std::optional<RegistryKey> key = RegistryKey::Create(RegistryRoot::kLocalMachine, kUsbFlagsKey);
  const uint8_t one = 0x01;
  return key && key->SetBinary(name, {&one, 1});
}

}  // namespace station
