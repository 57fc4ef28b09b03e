// The automatic modes: the Autodetect and AutoMP boxes, their timers' ticks and the automatic
// port scan they run; Stop and Restart Hub Device.
#include <cstring>

#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

using station::port::CMPDevice;

namespace {

constexpr const char* kNoFlashPrefix = "0000000000";

// The map must hold at least one byte, and its text must end with a zero. Both "" and a text such
// as "000000000012" count as no flash; one beginning "AB" does not.
bool NoFlash(const std::vector<uint8_t>& id_map) {
  const char* text = reinterpret_cast<const char*>(id_map.data());
  return text[0] == '\0' || std::strncmp(text, kNoFlashPrefix, std::strlen(kNoFlashPrefix)) == 0;
}

}  // namespace

// Devices are only asked to stop; nothing is joined here, and the workers are collected later in
// OnWorkerEnded. The stored AutoDetect value and its box stay as they are.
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
  SwitchAutoMode(false, ticked);
}

void COstrelDlgModel::OnAutoMP(bool ticked) {
  SwitchAutoMode(true, ticked);
}

// Serves both modes, with auto_mp choosing which box, timer and stored value are the mode's own.
// Switching off stops only the mode's own timer; switching on also ends the other mode.
void COstrelDlgModel::SwitchAutoMode(bool auto_mp, bool ticked) {
  const station::StationConfigValues& values = app_.Values();
  const auto store = [this](bool mp, int32_t value) {
    return mp ? app_.SetAutoMP(value) : app_.SetAutoDetect(value);
  };
  bool& own_box = auto_mp ? auto_mp_box_ : auto_detect_box_;
  bool& other_box = auto_mp ? auto_detect_box_ : auto_mp_box_;
  const uint32_t own_timer = auto_mp ? kTimerAutoMP : kTimerAutoDetect;
  own_box = ticked;
  store(auto_mp, ticked ? 1 : 0);
  if (!ticked) {
    host_.KillTimer(own_timer);
    return;
  }
  // The two modes exclude each other.
  if (other_box) {
    host_.KillTimer(auto_mp ? kTimerAutoDetect : kTimerAutoMP);
    store(!auto_mp, 0);
    // Read back after the store, not assumed: values refers to the live configuration, so if the 0
    // did not take, the other box stays ticked.
    other_box = (auto_mp ? values.AutoDetect : values.AutoMP) == 1;
    host_.SetCheckBox(auto_mp ? kCheckAutodetect : kCheckAutoMP, other_box);
  }
  // VendorIndex 19 gets the floor too: a period of 0 s would scan without rest.
  const int32_t seconds = auto_mp ? values.AutoMPDetectSec : values.AutoDetectSec;
  // The period is stored in seconds and armed in milliseconds: 5 becomes 5000.
  ArmAutoTimer(host_, own_timer, static_cast<uint64_t>(seconds) * 1000);
}

// The timer is stopped first and armed again only after the work, so a scan longer than the period
// does not collect further ticks. The period is read anew each time, so a changed value applies
// from the next arming.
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

// Decides port by port on a fresh table, and the order of the tests matters: a running device is
// left alone before its ID map is looked at, and an idle one is rebuilt without that look. Devices
// are created with force, which replaces one already there, whereas RescanWith keeps it.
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
    } else if (device != nullptr && (device->IsRunning() || StillRunning(ports_[port].worker))) {
      continue;  // a worker ending its run still owns the drive
    } else if (device == nullptr || device->IsIdle()) {
      CreateDevice(static_cast<int>(port), &slot, true);
    } else if (NoFlash(MatchedIdMap(*device))) {
      StopDevice(port);
    } else if (!device->IsPassed() && !device->IsFailed()) {
      // Reached only with flash present and no verdict yet. A passed or failed device falls
      // through untouched, so its result stays until the drive is gone.
      CreateDevice(static_cast<int>(port), &slot, true);
    }
  }
  return 1;
}

// A worker without an ended flag counts as running. One that has set its flag does not, even
// though its thread is still to be joined.
bool COstrelDlgModel::StillRunning(const Worker& worker) {
  return worker.thread.joinable() && (worker.ended == nullptr || !worker.ended->load());
}

// Parked workers count too: a port can look empty while its old worker still holds the drive.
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
