// The automatic modes: the Autodetect and AutoMP boxes, their timers' ticks and the automatic
// port scan they run; Stop and Restart Hub Device.
#include <cstring>

#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

using station::port::CMPDevice;

namespace {

constexpr const char* kNoFlashPrefix = "0000000000";

bool NoFlash(const std::vector<uint8_t>& id_map) {
  const char* text = reinterpret_cast<const char*>(id_map.data());
  return text[0] == '\0' || std::strncmp(text, kNoFlashPrefix, std::strlen(kNoFlashPrefix)) == 0;
}

}  // namespace

void COstrelDlgModel::OnStop() {
  host_.KillTimer(kTimerAutoDetect);
  if (app_.Values().AutoDetect != 0) {
    host_.EnableButton(kButtonStart, true);
    host_.EnableButton(kButtonScan, true);
    host_.EnableButton(kButtonSetting, true);
  }
  for (const Port& state : ports_) {
    if (state.device != nullptr && state.device->IsRunning()) state.device->RequestStop();
  }
}

void COstrelDlgModel::OnAutoDetect(bool ticked) {
  auto_detect_box_ = ticked;
  app_.SetAutoDetect(ticked ? 1 : 0);
  if (!ticked) {
    host_.KillTimer(kTimerAutoDetect);
    return;
  }
  if (auto_mp_box_) {
    host_.KillTimer(kTimerAutoMP);
    app_.SetAutoMP(0);
    auto_mp_box_ = app_.Values().AutoMP == 1;
    host_.SetCheckBox(kCheckAutoMP, auto_mp_box_);
  }
  // VendorIndex 19 gets the floor too: a period of 0 s would scan without rest.
  ArmAutoTimer(host_, kTimerAutoDetect, static_cast<uint64_t>(app_.Values().AutoDetectSec) * 1000);
}

void COstrelDlgModel::OnAutoMP(bool ticked) {
  auto_mp_box_ = ticked;
  app_.SetAutoMP(ticked ? 1 : 0);
  if (!ticked) {
    host_.KillTimer(kTimerAutoMP);
    return;
  }
  if (auto_detect_box_) {
    host_.KillTimer(kTimerAutoDetect);
    app_.SetAutoDetect(0);
    auto_detect_box_ = app_.Values().AutoDetect == 1;
    host_.SetCheckBox(kCheckAutodetect, auto_detect_box_);
  }
  ArmAutoTimer(host_, kTimerAutoMP, static_cast<uint64_t>(app_.Values().AutoMPDetectSec) * 1000);
}

void COstrelDlgModel::OnAutoTimer(uint32_t id) {
  const station::StationConfigValues& values = app_.Values();
  host_.KillTimer(id);
  if (id == kTimerAutoDetect) {
    if (values.VendorIndex == 19) {
      OnScan();
    } else {
      AutoScanPorts();
    }
    ArmAutoTimer(host_, kTimerAutoDetect, static_cast<uint64_t>(values.AutoDetectSec) * 1000);
    return;
  }
  AutoScanPorts();
  OnStart();
  ArmAutoTimer(host_, kTimerAutoMP, static_cast<uint64_t>(values.AutoMPDetectSec) * 1000);
}

int COstrelDlgModel::AutoScanPorts() {
  hubs_.Refresh();
  hubs_.FindProductionDevices();
  station::UsbPortTable table;
  FillPortTable(&table);
  hubs_.SaveConfig();
  for (uint32_t port = 0; port < kPortCount; ++port) {
    const station::UsbPortRecord& slot = table[port];
    CMPDevice* device = ports_[port].device.get();
    if (slot.valid == 0) {
      StopDevice(port);
    } else if (device != nullptr && device->IsRunning()) {
      continue;
    } else if (device == nullptr || device->IsIdle()) {
      CreateDevice(static_cast<int>(port), &slot, true);
    } else if (NoFlash(MatchedIdMap(*device))) {
      StopDevice(port);
    } else if (!device->IsPassed() && !device->IsFailed()) {
      CreateDevice(static_cast<int>(port), &slot, true);
    }
  }
  return 1;
}

bool COstrelDlgModel::StillRunning(const Worker& worker) {
  return worker.thread.joinable() && (worker.ended == nullptr || !worker.ended->load());
}

bool COstrelDlgModel::AllPortsIdle() const {
  for (const Port& state : ports_) {
    if (state.device != nullptr && state.device->IsRunning()) return false;
    if (StillRunning(state.worker) || StillRunning(state.parked.worker)) return false;
  }
  return true;
}

void COstrelDlgModel::OnRestartHub() {
  hubs_.RestartHubs();
  host_.ShowMessage("Restart Hub Success!!", kApplicationCaption);
}

}  // namespace station::ui
