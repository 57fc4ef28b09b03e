// Start and stop of the ports: the Start button, a port's start with what its device is handed,
// and the stop that parks a running worker's device until the worker ends.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/clock.h"
#include "platform/run_lock.h"
#include "station/device/auto_lock.h"
#include "station/port/serial_number_lock.h"
#include "station/settings/station_lock.h"
#include "station/settings/string_table.h"
#include "station/ui/ostrel_dlg_model.h"
#include "text_contains.h"
#include "ze_api.h"

namespace station::ui {

using station::port::CMPDevice;
using station::port::StationRunInfo;

namespace {

// Slept once for each port started under AutoMP, while device_lock_ is held.
constexpr uint32_t kAutoMPStartWaitMs = 2000;
constexpr uint32_t kAutoDetectStartMs = 1000;
constexpr const char* kRegisterFileFail = "Register file read fail !";

// Run-information fields beyond the application's version record.
constexpr size_t kRunInfoPv = 144;
// The fields lie end to end: the PV text fills 144 to 175, this one 176 to 207 and the start time
// 208 to 223, so a changed size moves the offsets after it.
constexpr size_t kRunInfoFirmware = 176;
constexpr size_t kRunInfoStartTime = 208;
constexpr size_t kRunInfoTextSize = 32;
constexpr size_t kRunInfoStartTimeSize = 16;
static_assert(kRunInfoStartTime + kRunInfoStartTimeSize <= station::port::kStationRunInfoSize);

// Copies at most limit bytes and writes no terminator. A 40-character text keeps its first 32
// bytes, and a shorter one leaves the rest of the field as the version record had it.
void PutText(StationRunInfo& info, size_t offset, const std::string& text, size_t limit) {
  std::memcpy(info.bytes + offset, text.data(), std::min(text.size(), limit));
}

// The error_code overload turns a path that cannot be queried into false instead of an exception;
// a folder also gives false.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Unsigned 64-bit decimal value of a serial text ("%I64u" reads digits up to the first other
// character; none gives 0).
uint64_t SerialValue(const std::string& text) {
  uint64_t value = 0;
  std::sscanf(text.c_str(), "%" SCNu64, &value);
  return value;
}

}  // namespace

// Either starts the ports at once, after checking the serial counter against the end of its range,
// or clears the idle devices and leaves the rest to the auto-detect timer.
void COstrelDlgModel::OnStart() {
  const station::StationConfigValues& values = app_.Values();
  const int32_t vendor = values.VendorIndex;
  // These vendor indexes take the direct start even when AutoDetect is set.
  const bool handler_station =
      vendor == 6 || vendor == 8 || vendor == 9 || vendor == 19 || vendor == 20;
  if (values.AutoDetect == 0 || handler_station) {
    if (setting_.SNType == 0) {
      bool over = false;
      {
        // Workers advance the counter, so it is read under its lock, which is released before the
        // question waits for the operator. The comparison is numeric and the end itself still
        // counts as inside: with SNEnd "0100", a counter of "0100" starts and "0101" asks.
        const station::CAutoLock held(&station::port::SerialNumberLock());
        over = SerialValue(link_->serial_counter) > SerialValue(setting_.SNEnd);
      }
      if (over) {
        // Declining starts no port at all.
        if (!host_.AskYesNo(
                "serial number is large than setting, do you want to reset serial number?",
                "Hint")) {
          return;
        }
        // The reset is made on a copy and saved to the setting file first; setting_ changes
        // through ReplaceSetting, after the serial lock is released.
        station::CProductionSetting reset = setting_;
        {
          const station::CAutoLock held(&station::port::SerialNumberLock());
          reset.serialNumber = reset.SNStart;
          std::string path = app_.SettingFilePath();
          reset.Save(path);
        }
        ReplaceSetting(reset);
      }
    }
    // StartDevice reports no result, so a port that refuses to start does not keep the later ones
    // from being tried.
    for (uint32_t port = 0; port < kPortCount; ++port) StartDevice(port);
    return;
  }
  host_.EnableButton(kButtonStart, false);
  host_.EnableButton(kButtonScan, false);
  host_.EnableButton(kButtonSetting, false);
  {
    // Running devices are passed over, so a worker in progress keeps its device while the idle
    // ones are removed.
    const std::lock_guard<std::mutex> held(device_lock_);
    for (uint32_t port = 0; port < kPortCount; ++port) {
      const CMPDevice* device = ports_[port].device.get();
      if (device == nullptr || device->IsRunning()) continue;
      DeleteDevice(port);
    }
  }
  ArmAutoTimer(host_, kTimerAutoDetect, kAutoDetectStartMs);
}

void COstrelDlgModel::StartDevice(uint32_t port) {
  host_.SetTimer(kTimerElapsed, kElapsedTickMs);
  if (port >= kPortCount) return;
  const std::lock_guard<std::mutex> held(device_lock_);
  StartDeviceLocked(port);
}

// The caller holds device_lock_. False means that no worker was started: the checks come first,
// then the drive lock, then the hand-over of settings, and the device is marked running last, just
// before its thread is created.
bool COstrelDlgModel::StartDeviceLocked(uint32_t port) {
  Port& state = ports_[port];
  CMPDevice* device = state.device.get();
  if (device == nullptr || device->IsRunning() || device->IsHandlerSelected() == 0 ||
      device->IsUnsupported()) {
    return false;
  }
  const station::StationConfigValues& values = app_.Values();
  const station::CStationConfig& config = app_.Config();
  if (values.AutoMP == 1) {
    if (!device->IsIdle()) return false;
    platform::Sleep(kAutoMPStartWaitMs);
  }
  // A worker of an earlier run of this device has passed or failed and is at its end.
  if (state.worker.thread.joinable()) {
    // The join must come before the new thread is assigned below, because assigning to a
    // std::thread that is still joinable terminates the program.
    state.worker.thread.join();
    state.worker.ended.reset();
  }
  const station::port::CPortRecord record = device->GetPortRecord();
  // The drive is produced by one run at a time: its lock is held from before this start touches
  // it until the worker has ended.
  platform::RunLock::Attempt drive = platform::RunLock::TakeDrive(record.device_path, kProgramName);
  if (drive.outcome != platform::RunLock::Outcome::kHeld) {
    ShowDriveHeld(port, drive.outcome == platform::RunLock::Outcome::kInUse
                            ? station::DriveInUseText(drive.text)
                            : "cannot lock the drive: " + drive.text);
    return false;
  }
  device->SetPortRecord(&record);
  // The device gets a pointer to the shared counter, not a value. It points into link_, which the
  // worker's lambda keeps alive by holding a copy of the shared pointer.
  device->SetSerialCounter(&link_->serial_counter);
  {
    // The run takes the station's setting, except for channels and banks, which stay those the
    // device already has; the serial number is the current counter, read under its lock.
    station::CProductionSetting run = *Snapshot();
    const station::CProductionSetting& own = device->GetRunSettings();
    run.channels = own.channels;
    run.banks = own.banks;
    const station::CAutoLock serial_held(&station::port::SerialNumberLock());
    run.serialNumber = link_->serial_counter;
    device->SetRunSettings(&run);
  }
  device->SetStationRunInfo(RunInfo(port));
  device->SetRunCard(run_card_.c_str());
  // Under VendorIndex 6 the serials come from the serial-number server.
  device->SetSerialNumberLink(values.VendorIndex == 6 && sn_connected_ ? &link_->sn_link : nullptr);
  device->SetAdapterAddress(app_.StationAddress().c_str());
  device->SetCheckDqs(values.CheckDQS ? 1 : 0);
  // EnableLog gets this flattened to 0 or 1, while SetSaveLog further down gets the raw value: a
  // configured 2 arrives there as 1 and 2.
  const int32_t save_log = config.GetSaveMPLog();
  device->EnableLog(port, save_log != 0 ? 1 : 0);
  device->SetVendorIndex(static_cast<uint32_t>(values.VendorIndex));
  device->SetAdvancedSettings(values.advSetting.c_str());
  device->SetReadRetryDisable(values.ReadRetryDisable ? 1 : 0);
  device->SetTitle(values.title.c_str());
  device->SetSaveLog(static_cast<uint32_t>(save_log));
  // The error texts' language is the dialog thread's locale (0x409, 0x404 or 0x804) that the
  // language switch set, not the switch's index.
  device->SetLanguage(station::ResourceLanguageId(app_.Language()));
  device->SetGroupPageTest(static_cast<uint32_t>(config.GetGroupATestEnable(values.title)));
  device->SetOverlapTest(static_cast<uint32_t>(config.GetOverlapBlockTestEnable(values.title)));
  device->SetOrgCapacity(static_cast<uint32_t>(values.ORGCapacity));
  device->SetRealEcc(static_cast<uint32_t>(config.GetRealECC()));
  // The title decides whether a register file is needed, while LoadRegisterFile picks the file by
  // the model the drive reports. A failure returns before SetRunning, so the port can be started
  // again.
  if ((ContainsText(values.title, "270") || ContainsText(values.title, "170")) &&
      !LoadRegisterFile(port, *device)) {
    return false;
  }
  device->SetStatusCallback(&COstrelDlgModel::OnDeviceMessage, link_.get());
  PortSlot& slot = slots_[port];
  {
    const std::lock_guard<std::mutex> slot_held(slot.lock);
    slot.display.button_enabled = false;
    slot.display.progress = 0;
    slot.display.status_back_colour = kColourButtonFace;
    slot.display.status_text_colour = kColourBlack;
    slot.display.result_text.clear();
  }
  // StartPortProgress locks the slot itself. The block above must have released slot.lock first,
  // since a std::mutex taken twice by one thread deadlocks.
  StartPortProgress(Environment(), slot);
  host_.Post({DialogEvent::Kind::kPortChanged, port, 0});
  // Set before the thread exists, so that a second start arriving before the worker runs is turned
  // away by the IsRunning check.
  device->SetRunning();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  state.worker.ended = ended;
  // The worker reaches the model only through the link it keeps alive.
  state.worker.thread =
      std::thread([device, ended, link = link_, port, held = std::move(drive.lock)]() mutable {
        CMPDevice::MPThread(device);
        // The drive is released before ended is set, so whoever sees ended as true finds the drive
        // lock already given up.
        held.reset();
        ended->store(true);
        // The shared lock covers both the null check and the post, so a holder of the exclusive
        // lock cannot change link->model between them. A null model means there is no dialog left
        // to tell.
        const std::shared_lock<std::shared_mutex> link_held(link->lock);
        if (link->model != nullptr) {
          link->model->host_.Post({DialogEvent::Kind::kWorkerEnded, port, 0});
        }
      });
  return true;
}

// Works in two steps: the drive's model selects a pair of files, then CapacityOption selects one
// of the two. Each failure shows the register error on the port and returns false.
bool COstrelDlgModel::LoadRegisterFile(uint32_t port, CMPDevice& device) {
  const std::string folder = app_.ProgramFolder();
  ZeInquiryInfo inquiry{};
  device.Inquiry(&inquiry);
  // Built from pointer and length, so no terminator is needed. A missing model gives an empty
  // string, which matches neither family and ends at the empty-path check below.
  const std::string model =
      inquiry.model != nullptr ? std::string(inquiry.model, inquiry.model_length) : std::string();
  std::string full;
  std::string comp;
  bool chosen = false;
  if (ContainsText(model, "270")) {
    const station::RegisterFiles270 files = app_.Config().GetRegisterFiles270();
    // If either base file is absent, nothing is chosen here and the paths stay empty.
    if (FileExists(folder + files.CRegister) && FileExists(folder + files.CRegisterComp)) {
      // Tests bits 7, 6 and 4 of the first id byte: 0xD3 & 0xD0 is 0xD0 and takes the D files,
      // 0xB3 & 0xD0 is 0x90 and takes the B files.
      const bool d_pair = (inquiry.id[0] & 0xD0) == 0xD0;
      full = folder + (d_pair ? files.CRegisterD : files.CRegisterB);
      comp = folder + (d_pair ? files.CRegisterCompD : files.CRegisterCompB);
      chosen = FileExists(full) && FileExists(comp);
      if (!chosen) full.clear();
      if (!chosen) comp.clear();
      if (!chosen) {
        ShowRegisterFail(port);
        return false;
      }
    }
  }
  if (!chosen && ContainsText(model, "170")) {
    const station::RegisterFiles170 files = app_.Config().GetRegisterFiles170();
    full = folder + files.CRegister;
    comp = folder + files.CRegisterComp;
    if (!FileExists(full) || !FileExists(comp)) {
      ShowRegisterFail(port);
      return false;
    }
  }
  // The reference binds to one of the two local strings, so it does not depend on the temporary
  // snapshot.
  const std::string& path = Snapshot()->CapacityOption == 1 ? full : comp;
  if (path.empty() || !device.LoadRegisterFile(path.c_str())) {
    ShowRegisterFail(port);
    return false;
  }
  return true;
}

// Writes the text under the slot's lock and posts after releasing it, as ShowDriveHeld does.
void COstrelDlgModel::ShowRegisterFail(uint32_t port) {
  PortSlot& slot = slots_[port];
  {
    const std::lock_guard<std::mutex> held(slot.lock);
    slot.display.status_text = kRegisterFileFail;
    slot.display.status_text_colour = kColourRed;
  }
  host_.Post({DialogEvent::Kind::kPortChanged, port, 0});
}

void COstrelDlgModel::ShowDriveHeld(uint32_t port, const std::string& why) {
  PortSlot& slot = slots_[port];
  {
    const std::lock_guard<std::mutex> held(slot.lock);
    slot.display.status_text = why;
    slot.display.status_text_colour = kColourRed;
  }
  host_.Post({DialogEvent::Kind::kPortChanged, port, 0});
}

StationRunInfo COstrelDlgModel::RunInfo(uint32_t port) const {
  StationRunInfo info = app_.VersionRecord();
  PutText(info, kRunInfoPv, app_.Values().PV, kRunInfoTextSize);
  PutText(info, kRunInfoFirmware, ports_[port].creation.firmware_file_name, kRunInfoTextSize);
  const platform::LocalDateTime now = platform::LocalNow();
  char stamp[64] = {};
  // A four-digit year gives exactly 16 characters, as in "2024/03/07-09:05", which fills the field
  // without a terminator. tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d-%02d:%02d", now.tm.tm_year + 1900,
                now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour, now.tm.tm_min);
  std::memcpy(info.bytes + kRunInfoStartTime, stamp, kRunInfoStartTimeSize);
  return info;
}

// The stop is requested before DeleteDevice takes the device out of the port, and the controls are
// cleared last.
void COstrelDlgModel::StopDevice(uint32_t port) {
  if (port >= kPortCount) return;
  Port& state = ports_[port];
  if (state.device == nullptr) return;
  state.device->RequestStop();
  DeleteDevice(port);
  ClearControls(port);
}

}  // namespace station::ui
