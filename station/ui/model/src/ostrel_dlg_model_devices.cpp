// Drive arrival, removal and rescan, the Scan button and the slot side of device creation.
#include "station/ui/device_creation.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

using station::port::CMPDevice;

// With FirstRomCode 0 the work is left to a posted rescan, which also stops ports without a drive.
// Otherwise the ports are filled at once and empty ones are passed over.
void COstrelDlgModel::OnDeviceArrival() {
  hubs_.Refresh();
  if (app_.Values().FirstRomCode == 0) {
    host_.Post({DialogEvent::Kind::kRescanPorts, 0, 0});
    return;
  }
  hubs_.FindProductionDevices();
  station::UsbPortTable table;
  FillPortTable(&table);
  hubs_.SaveConfig();
  RescanWith(table, false);
}

void COstrelDlgModel::OnDeviceRemoval() {
  hubs_.Refresh();
  host_.Post({DialogEvent::Kind::kRescanPorts, 0, 0});
}

// Does not refresh the hub list itself; it works with what the last Refresh found.
void COstrelDlgModel::OnRescanPorts() {
  hubs_.FindProductionDevices();
  station::UsbPortTable table;
  FillPortTable(&table);
  hubs_.SaveConfig();
  RescanWith(table, true);
}

void COstrelDlgModel::RescanWith(const station::UsbPortTable& table, bool stop_empty) {
  const station::StationConfigValues& values = app_.Values();
  for (uint32_t port = 0; port < kPortCount; ++port) {
    if (table[port].valid == 0 && !stop_empty) continue;
    // The AutoMP timer is stopped around each port handled and then armed for a full period, so no
    // tick falls due during the work and the next one counts from the last port handled.
    if (values.AutoMP == 1) host_.KillTimer(kTimerAutoMP);
    if (table[port].valid != 0) {
      CreateDevice(static_cast<int>(port), &table[port], false);
    } else {
      StopDevice(port);
    }
    if (values.AutoMP == 1) {
      ArmAutoTimer(host_, kTimerAutoMP, static_cast<uint64_t>(values.AutoMPDetectSec) * 1000);
    }
  }
}

// The posted rescan creates without force and would keep a device still in its port, so ports that
// are not running are stopped first. Running ones carry on.
void COstrelDlgModel::OnScan() {
  for (uint32_t port = 0; port < kPortCount; ++port) {
    const CMPDevice* device = ports_[port].device.get();
    if (device != nullptr && !device->IsRunning()) StopDevice(port);
  }
  hubs_.Refresh();
  host_.Post({DialogEvent::Kind::kRescanPorts, 0, 0});
}

// Returns 0 for a bad port or slot or while an old device is parked, 1 when the present device is
// kept, and otherwise the build's result. The lock is held throughout, so two callers cannot build
// for a port at once.
int COstrelDlgModel::CreateDevice(int port, const station::UsbPortRecord* slot, bool force) {
  if (port < 0 || port >= static_cast<int>(kPortCount) || slot == nullptr) return 0;
  const uint32_t p = static_cast<uint32_t>(port);
  const std::lock_guard<std::mutex> held(device_lock_);
  Port& state = ports_[p];
  CMPDevice* existing = state.device.get();
  // Without force any device stays; with force only a running one does.
  if (existing != nullptr && (!force || existing->IsRunning())) return 1;
  if (existing != nullptr) {
    // This may park the old device instead of freeing it, in which case the test below turns the
    // new one away until OnWorkerEnded posts a rescan.
    DeleteDevice(p);
  } else {
    ClearControls(p);
  }
  // The old worker still holds its device: the port takes a new one once it is joined.
  if (state.parked.device != nullptr) {
    state.rescan_waiting = true;
    return 0;
  }

  CreateDeviceInputs inputs;
  inputs.app = &app_.Values();
  inputs.config = &app_.Config();
  inputs.program_folder = app_.ProgramFolder();
  inputs.force_block = app_.ForceBlock() != 0;
  inputs.m_and_h = m_and_h_;
  inputs.exe_disable = exe_disable_;
  inputs.setting = Snapshot();
  inputs.database = database_;
  inputs.message_box = [this](const std::string& text) { host_.ShowMessage(text, ""); };
  inputs.force = force;
  CreateDeviceOutcome outcome = BuildPortDevice(inputs, p, *slot);

  if (outcome.clear_controls) ClearControls(p);
  if (outcome.device != nullptr) {
    last_created_port_ = port;
    state.creation.capacity = outcome.capacity;
    state.creation.nftl_version = outcome.nftl_version;
    state.creation.drive_kind = outcome.drive_kind;
    state.creation.firmware_file_name = outcome.firmware_file_name;
    state.device = std::move(outcome.device);
  }
  // The flash-type label shows the part of each device as it is created.
  const bool summary_changed =
      !outcome.flash_type_label.empty() && outcome.flash_type_label != summary_.flash_type;
  if (summary_changed) summary_.flash_type = outcome.flash_type_label;
  {
    PortSlot& shown = slots_[p];
    const std::lock_guard<std::mutex> slot_held(shown.lock);
    // The whole display is replaced, so the text colour and the button state are saved first and
    // put back where the outcome did not decide them.
    const uint32_t colour = shown.display.status_text_colour;
    const bool button = shown.display.button_enabled;
    shown.display = outcome.display;
    if (!outcome.status_colour_set) shown.display.status_text_colour = colour;
    if (outcome.button_kept) shown.display.button_enabled = button;
    // Set even if the build gave no device; the pointer is then null and the display still shows
    // the outcome.
    shown.device = state.device.get();
  }
  host_.Post({DialogEvent::Kind::kPortChanged, p, 0});
  if (summary_changed) host_.Post({DialogEvent::Kind::kSummaryChanged, p, 0});
  return outcome.result;
}

// The caller may hold device_lock_, as CreateDevice does, so this must not take it. The slot's
// pointer is cleared first, so that nothing reaches the device through the slot while it goes.
void COstrelDlgModel::DeleteDevice(uint32_t port) {
  Port& state = ports_[port];
  if (state.device == nullptr) return;
  SetSlotDevice(port, nullptr);
  if (state.worker.thread.joinable()) {
    if (state.worker.ended != nullptr && state.worker.ended->load()) {
      state.worker.thread.join();
      state.worker.ended.reset();
    } else {
      // Not joined yet: the device goes with its worker until the worker ends.
      state.parked.device = std::move(state.device);
      // Assigning over a joinable std::thread would end the program. The parked place is free here
      // because CreateDevice gives a port no new device while one is parked.
      state.parked.worker = std::move(state.worker);
      return;
    }
  }
  state.device.reset();
}

}  // namespace station::ui
