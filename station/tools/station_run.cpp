#include "station_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "hollin.h"
#include "platform/backend_registry.h"
#include "platform/clock.h"
#include "platform/device_folders.h"
#include "platform/drive_letters.h"
#include "platform/folder_write_check.h"
#include "platform/last_error.h"
#include "platform/program_folder.h"
#include "platform/run_lock.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/firmware_image_writer.h"
#include "sim/platform_backends.h"
#include "station/device/hub_manager.h"
#include "station/port/firmware_path_answer.h"
#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"
#include "station/settings/station_file_check.h"
#include "station/settings/station_lock.h"
#include "station/texts/mp_error_code.h"
#include "station/texts/mp_status_code.h"
#include "station/texts/step_text.h"
#include "station_drives.h"
#include "ze_api.h"

namespace station_tools {

namespace fs = std::filesystem;
using station::port::CMPDevice;
using station::port::CPortRecord;

namespace {

constexpr uint32_t kThreadPassed = 1;

// The runner's name in the locks it holds, as another run is told it.
constexpr const char* kRunnerName = "mprun";

// The image of the run: the sorting firmware, then the execute firmware whose "NAND" module the
// LED steps download.
bool WriteFirmware(const std::string& path, std::string* reason) {
  if (sim::WriteProductionImage(path, reason)) return true;
  *reason = "cannot write the firmware image " + path + ": " + *reason;
  return false;
}

// What the window fills into the run information: the station and the port, in text.
station::port::StationRunInfo RunInfoFor(const std::string& station, uint32_t port) {
  station::port::StationRunInfo info{};
  fs::path folder(station);
  if (!folder.has_filename()) folder = folder.parent_path();
  const std::string text = "mprun " + folder.filename().string() + " port " + std::to_string(port);
  std::memcpy(info.bytes, text.data(),
              std::min(text.size(), size_t{station::port::kStationRunInfoFormatKind}));
  return info;
}

// The first chip's ID from the device map.
void KeepFirstId(const ZeDeviceMap* map, void* user) {
  auto* id = static_cast<std::vector<uint8_t>*>(user);
  if (map->map != nullptr && map->third <= map->size) id->assign(map->map, map->map + map->third);
}

// The station as the window has it once started: shared by every port's run.
struct StationSetup {
  std::string station;
  std::string data;
  std::string firmware;
  std::string semaphores;
  std::string registers;
  std::string title;
  uint32_t real_ecc = 0;
  uint32_t group_page_test = 0;
  uint32_t overlap_test = 0;
  // What SETTING.SET gives every port's device at its start, as the window gives it.
  int32_t save_log = 0;
  int32_t vendor_index = 0;
  std::string advanced;
  bool read_retry_disable = false;
  bool check_dqs = false;
  int32_t org_capacity = 0;
  // What the station's files lack that the run goes on without.
  std::vector<std::string> warnings;
  std::optional<station::port::StationRunInfo> run_info;
  station::CProductionSetting settings;
  std::string counter;  // the shared serial counter
  HLN_HANDLE database = nullptr;
  ~StationSetup() {
    if (database != nullptr) HLN_Destroy(database);
  }
};

// One port: its device, its record and what its callback heard.
struct Port {
  PortRun run;
  // The drive's production lock, held from before the drive is opened until the port's run has
  // ended.
  std::unique_ptr<platform::RunLock> drive_lock;
  CMPDevice device;
  const StationSetup* setup = nullptr;
  const StepPrinter* printer = nullptr;
  std::mutex* print_lock = nullptr;
  // Kept by the port's worker thread, the one its callback is called on.
  uint64_t start_ms = 0;
  std::string last_step;
  bool failed = false;

  static int Callback(uint32_t code, void* data, CPortRecord*, void* context) {
    auto* port = static_cast<Port*>(context);
    if (code == ZE_MSG_FW_PATH) station::port::AnswerFirmwarePath(data, port->setup->firmware);
    std::string step = StepName(code);
    if (code == station::texts::MP_STATUS_FAIL) {
      // A failed format ends the run once and the run's ending says so again: one failure.
      if (port->failed) return 1;
      port->failed = true;
      step = "FAIL";
      if (data != nullptr) step += " " + ErrorLine(*static_cast<uint32_t*>(data));
    }
    // The firmware's three writes are one step on the screen, and one line here.
    if (step.empty() || step == port->last_step) return 1;
    port->last_step = step;
    port->run.steps.push_back(step);
    if (*port->printer) {
      const uint64_t elapsed = platform::TickCountMs() - port->start_ms;
      const std::lock_guard<std::mutex> held(*port->print_lock);
      (*port->printer)(port->run.port, elapsed, step);
    }
    return 1;
  }
};

// The station's own files, read afresh: the part database, SETTING.SET, the register file and
// the setting file SETTING.SET names (or `setting_file`), all in the data folder; the serial
// counter goes back into the setting file.
bool LoadSetup(const std::string& data, const std::string& setting_file, const std::string& work,
               StationSetup* setup, std::string* reason) {
  setup->data = fs::absolute(data).lexically_normal().string();
  if (!setup->data.empty() && setup->data.back() == '/') setup->data.pop_back();
  const station::CStationConfig config(setup->data + "/" + station::kStationConfigFileName);
  station::StationConfigValues values;
  config.LoadConfig(values);
  setup->title = values.title.empty() ? "270" : values.title;
  setup->real_ecc = static_cast<uint32_t>(config.GetRealECC());
  setup->group_page_test = static_cast<uint32_t>(config.GetGroupATestEnable(setup->title));
  setup->overlap_test = static_cast<uint32_t>(config.GetOverlapBlockTestEnable(setup->title));
  setup->save_log = config.GetSaveMPLog();
  setup->vendor_index = values.VendorIndex;
  setup->advanced = values.advSetting;
  setup->read_retry_disable = values.ReadRetryDisable;
  setup->check_dqs = values.CheckDQS;
  setup->org_capacity = values.ORGCapacity;
  const station::RegisterFiles270 registers = config.GetRegisterFiles270();
  if (!registers.CRegister.empty()) setup->registers = setup->data + "/" + registers.CRegister;

  std::string setting = setting_file.empty() ? station::CStationConfig::CurrentSettingFilePath(
                                                   values.KestrvaPath, setup->data + "/")
                                             : setting_file;
  if (!fs::is_regular_file(setting)) {
    *reason = "no setting file " + setting;
    return false;
  }
  // What the files lack is said before any port starts; a setting file no drive may be given a
  // serial from stops the run here.
  std::vector<station::StationFileFinding> findings =
      station::CheckStationConfigFile(setup->data + "/" + station::kStationConfigFileName);
  for (station::StationFileFinding& found : station::CheckSettingFile(setting)) {
    findings.push_back(std::move(found));
  }
  for (station::StationFileFinding& found :
       station::CheckPartDatabase(setup->data + "/FlashDatabase.ini")) {
    findings.push_back(std::move(found));
  }
  const station::StationFileFinding* refusal = nullptr;
  for (const station::StationFileFinding& finding : findings) {
    if (!finding.refuses) {
      setup->warnings.push_back(finding.text);
    } else if (refusal == nullptr) {
      refusal = &finding;
    }
  }
  if (refusal != nullptr) {
    *reason = refusal->text + " (" + setting + ")";
    return false;
  }
  if (setup->settings.Load(setting, values.VendorIndex) != 1) {
    *reason = "cannot read the setting file " + setting;
    return false;
  }
  setup->counter =
      setup->settings.serialNumber.empty() ? setup->settings.SNStart : setup->settings.serialNumber;
  setup->database = HLN_Initialize((setup->data + "/FlashDatabase.ini").c_str(),
                                   (setup->data + "/PNIndex.ini").c_str());
  if (setup->database == nullptr) {
    *reason = "the part database library could not start on " + setup->data + "/FlashDatabase.ini";
    return false;
  }
  setup->firmware = work + "/firmware.bin";
  setup->semaphores = work + "/semaphores";
  std::error_code error;
  fs::create_directories(setup->semaphores, error);
  return WriteFirmware(setup->firmware, reason);
}

// Holds the station for the run: the operator window's lock, in the station's own lock folder.
std::unique_ptr<platform::RunLock> HoldStation(const std::string& station, std::string* reason) {
  const std::string folder = station + "/" + station::kStationLockFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  platform::RunLock::Attempt attempt =
      platform::RunLock::Take(station::kStationLockName, folder, kRunnerName);
  switch (attempt.outcome) {
    case platform::RunLock::Outcome::kHeld:
      return std::move(attempt.lock);
    case platform::RunLock::Outcome::kInUse:
      *reason = station::StationInUseText(attempt.text);
      break;
    case platform::RunLock::Outcome::kFailed:
      *reason = "cannot lock the station: " + attempt.text;
      break;
  }
  return nullptr;
}

// The plugged drives' production locks as the scan found them.
struct DriveLocks {
  std::map<std::string, std::unique_ptr<platform::RunLock>> held;  // by device path
  std::map<std::string, std::string> elsewhere;  // device path: the run that holds it
};

DriveLocks HoldPluggedDrives(const station::CHubManager& manager) {
  DriveLocks drives;
  for (const station::UsbPortRecord& record : manager.StoragePorts()) {
    platform::RunLock::Attempt attempt =
        platform::RunLock::TakeDrive(record.device_path, kRunnerName);
    if (attempt.outcome == platform::RunLock::Outcome::kHeld) {
      drives.held[record.device_path] = std::move(attempt.lock);
    } else if (attempt.outcome == platform::RunLock::Outcome::kInUse) {
      drives.elsewhere[record.device_path] = attempt.text;
    }
  }
  return drives;
}

// Holds the port's drive for its whole run; false with the reason when another run produces it.
bool HoldDrive(Port& port, DriveLocks& plugged, std::string* reason) {
  const std::string& path = port.run.device_path;
  if (const auto other = plugged.elsewhere.find(path); other != plugged.elsewhere.end()) {
    *reason = station::DriveInUseText(other->second);
    return false;
  }
  if (auto mine = plugged.held.find(path); mine != plugged.held.end()) {
    port.drive_lock = std::move(mine->second);
    plugged.held.erase(mine);
    return true;
  }
  platform::RunLock::Attempt attempt = platform::RunLock::TakeDrive(path, kRunnerName);
  switch (attempt.outcome) {
    case platform::RunLock::Outcome::kHeld:
      port.drive_lock = std::move(attempt.lock);
      return true;
    case platform::RunLock::Outcome::kInUse:
      *reason = station::DriveInUseText(attempt.text);
      break;
    case platform::RunLock::Outcome::kFailed:
      *reason = "cannot lock the drive: " + attempt.text;
      break;
  }
  return false;
}

// Opens the port's drive as the window does: the production classes first, then the current
// ones; then its device map and its flash part. False with the reason.
bool PreparePort(Port& port, std::string* reason) {
  const StationSetup& setup = *port.setup;
  CMPDevice& device = port.device;
  bool opened = false;
  for (bool current : {false, true}) {
    HANDLE drive = platform::OpenDrive(port.run.device_path.c_str());
    if (drive == nullptr) break;
    opened = device.Open(drive, current);
    if (opened) break;
    device.Close();
  }
  if (!opened) {
    *reason =
        "cannot open the drive as a port's device (" + ErrorText(platform::GetLastError()) + ")";
    return false;
  }
  device.SetFirmwareFilePath(setup.firmware.c_str());
  std::vector<uint8_t> id;
  if (device.GetDeviceMapEx(KeepFirstId, &id) == 0 || id.empty()) {
    *reason = "the drive gave no device map (" +
              ErrorLine(ZE_GetLastError(device.library_handle())) + ")";
    return false;
  }
  if (std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; })) {
    *reason = "no flash behind the controller (its chip ID reads all zeros)";
    return false;
  }
  HLN_FLASH_INFO part{};
  const std::string text = HexText(id);
  if (HLN_GetFlashInfoByID(setup.database, text.c_str(), &part) == 0) {
    *reason = "the part database has no flash of ID " + text;
    return false;
  }
  device.SetFlashInfo(&part);
  port.run.flash_part = std::string(part.partText, strnlen(part.partText, sizeof part.partText));
  device.SetRunSettings(&setup.settings);
  return true;
}

void SetUpPort(Port& port, std::string* counter) {
  const StationSetup& setup = *port.setup;
  CMPDevice& device = port.device;
  device.SetSerialCounter(counter);
  device.SetTitle(setup.title.c_str());
  device.SetRealEcc(setup.real_ecc);
  device.SetGroupPageTest(setup.group_page_test);
  device.SetOverlapTest(setup.overlap_test);
  // The window's port index names the MP log, as the window names it.
  device.EnableLog(port.run.port - 1, setup.save_log != 0 ? 1 : 0);
  device.SetSaveLog(static_cast<uint32_t>(setup.save_log));
  device.SetVendorIndex(static_cast<uint32_t>(setup.vendor_index));
  device.SetAdvancedSettings(setup.advanced.c_str());
  device.SetReadRetryDisable(setup.read_retry_disable ? 1 : 0);
  device.SetCheckDqs(setup.check_dqs ? 1 : 0);
  device.SetOrgCapacity(static_cast<uint32_t>(setup.org_capacity));
  device.SetStationRunInfo(setup.run_info ? *setup.run_info
                                          : RunInfoFor(setup.station, port.run.port));
  if (!setup.registers.empty()) device.LoadRegisterFile(setup.registers.c_str());
  device.SetImagePackagePath(setup.firmware);
  device.SetSemaphoreFolder(setup.semaphores);
  device.SetStatusCallback(&Port::Callback, &port);
}

void Finish(Port& port) {
  CMPDevice& device = port.device;
  PortRun& run = port.run;
  run.passed = run.thread_result == kThreadPassed && device.IsPassed();
  run.error = device.GetLastError();
  run.display_number = station::texts::ErrorDisplayNumber(run.error);
  run.error_text = ErrorLine(run.error);
  if (!run.passed) run.cause = device.GetFailureCause();
  run.log_enabled = device.IsLogEnabled() == 1;
  if (run.log_enabled) {
    std::error_code error;
    const std::string log = device.report_log().CurrentFilePath();
    if (fs::is_regular_file(log, error)) run.log_file = log;
  }
  const CPortRecord& record = device.GetPortRecord();
  run.serial = record.serial_number;
  run.capacity = record.capacity;
  run.letter = static_cast<char>(record.drive_letter);
  device.Close();
}

// Passes the caller's stop on to every port while any still runs; no thread is ever killed.
void WatchForStop(const std::atomic<bool>* stop, const std::atomic<size_t>& running,
                  std::vector<std::unique_ptr<Port>>& ports) {
  if (stop == nullptr) return;
  constexpr uint32_t kWatchSliceMs = 50;
  while (running.load() != 0) {
    if (stop->load()) {
      for (auto& port : ports) port->device.RequestStop();
      return;
    }
    platform::PauseForOthers(kWatchSliceMs);
  }
}

}  // namespace

std::string StepName(uint32_t code) {
  namespace t = station::texts;
  if (const char* text = t::StepText(code)) return text;
  switch (code) {
    case ZE_MSG_MP_DONE:
      return t::kPreformatFinishText;
    case t::MP_STATUS_PLM_TEST:
      return t::kPlmTestText;
    case t::MP_STATUS_PASS:
      return "PASS";
    default:
      return {};
  }
}

std::string ElapsedText(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string ErrorLine(uint32_t code) {
  std::string text = "(no text)";
  station::texts::ErrorText(code, &text);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return "\"" + text + "\" (" + std::to_string(station::texts::ErrorDisplayNumber(code)) +
         ", code " + hex + ")";
}

bool RunStation(const StationRunOptions& options, const StepPrinter& printer,
                std::vector<PortRun>* runs, std::string* reason) {
  sim::RegisterPlatformBackends();
  sim::Station station_file;
  if (!fs::is_directory(options.station)) {
    *reason = "no station folder " + options.station;
    return false;
  }
  // The run writes in the station folder (its lock, the serial counter, the logs): one it cannot
  // write in is named so, before anything else is tried there.
  if (const std::string problem = platform::FolderWriteProblem(options.station); !problem.empty()) {
    *reason = "the station folder " + options.station + " cannot be written: " + problem;
    return false;
  }
  // Nothing of the station is read or written before it is held: a run that finds it held
  // changes nothing, and never waits for a file the holder keeps locked.
  const std::unique_ptr<platform::RunLock> held = HoldStation(options.station, reason);
  if (held == nullptr) return false;
  std::string problem;
  if (!sim::LoadStation(options.station, &station_file, &problem)) {
    *reason = "cannot read the station in " + options.station + ": " + problem;
    return false;
  }
  const std::string work = options.work.empty() ? options.station + "/run" : options.work;
  StationSetup setup;
  setup.station = fs::absolute(options.station).lexically_normal().string();
  setup.run_info = options.run_info;
  // The data folder is the program folder of the run, as the station folder is the window's.
  const std::string data = options.data.empty() ? options.station : options.data;
  platform::ScopedProgramFolder program(fs::absolute(data).lexically_normal().string());
  std::error_code error;
  if (!fs::exists(fs::path(data) / "FlashDatabase.ini")) {
    *reason = "no part database (FlashDatabase.ini) in " + data +
              (options.data.empty() ? "; name the station's data folder with --data" : "");
    return false;
  }
  fs::create_directories(work + "/volumes", error);
  if (error) {
    *reason = "cannot make the run folder " + work + ": " + error.message();
    return false;
  }
  const bool loaded = LoadSetup(data, options.setting, work, &setup, reason);
  if (options.warn) {
    for (const std::string& warning : setup.warnings) options.warn(warning);
  }
  if (!loaded) return false;
  // The letters the booted drives get, in the run's own volume folder.
  platform::DeviceFolders folders = platform::CurrentDeviceFolders();
  folders.volumes = work + "/volumes";
  platform::ScopedDeviceFolders letters(folders);

  const std::string where = std::string(platform::kSimPathPrefix) + options.station;
  if (!platform::SelectUsbTopology(where)) {
    *reason = "cannot open the station's USB topology " + where + " (" +
              ErrorText(platform::GetLastError()) + ")";
    return false;
  }
  station::CHubManager manager;
  manager.Refresh();
  // Every plugged drive is held before the scan asks it anything: one that another run produces
  // keeps its port unasked, and no other run starts on a drive between this run's scan and its
  // start. Those this run does not start are let go before it starts.
  DriveLocks plugged = HoldPluggedDrives(manager);
  std::set<std::string> elsewhere;
  for (const auto& [path, holder] : plugged.elsewhere) elsewhere.insert(path);
  manager.SetUnprobedDrives(elsewhere);
  manager.FindProductionDevices();
  station::UsbPortTable table;
  manager.FillPortTable(&table, station::kUsbPortTableSlots);

  std::mutex print_lock;
  std::vector<std::unique_ptr<Port>> ports;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot].valid == 0) continue;
    if (options.port != 0 && options.port != slot + 1) continue;
    auto port = std::make_unique<Port>();
    port->setup = &setup;
    port->printer = &printer;
    port->print_lock = &print_lock;
    port->run.port = static_cast<uint32_t>(slot + 1);
    port->run.device_path = table[slot].device_path;
    CPortRecord record;
    record.port_index = static_cast<uint8_t>(slot);
    record.device_path = table[slot].device_path;
    record.device_node = table[slot].device_node;
    record.drive_type = platform::kDriveRemovable;
    port->device.SetPortRecord(&record);
    ports.push_back(std::move(port));
  }
  if (ports.empty()) {
    *reason = options.port != 0 ? "no drive on port " + std::to_string(options.port)
                                : "no drive of the maker in the station's port table";
    return false;
  }
  // A port whose drive another run produces, or that cannot be prepared, is not started, with
  // its cause; the others run.
  for (auto& port : ports) {
    if (!HoldDrive(*port, plugged, &port->run.not_started)) continue;
    if (PreparePort(*port, &port->run.not_started)) {
      SetUpPort(*port, &setup.counter);
    } else {
      port->device.Close();
    }
  }
  plugged.held.clear();
  // One worker per port, all at once, as the window starts them.
  std::vector<std::thread> workers;
  std::atomic<size_t> running{0};
  for (auto& port : ports) {
    if (!port->run.not_started.empty()) continue;
    Port* p = port.get();
    ++running;
    workers.emplace_back([p, &running] {
      p->start_ms = platform::TickCountMs();
      p->run.thread_result = CMPDevice::MPThread(&p->device);
      p->run.elapsed_ms = platform::TickCountMs() - p->start_ms;
      --running;
    });
  }
  WatchForStop(options.stop, running, ports);
  for (std::thread& worker : workers) worker.join();
  for (auto& port : ports) {
    if (port->run.not_started.empty()) Finish(*port);
    runs->push_back(port->run);
  }
  return true;
}

}  // namespace station_tools
