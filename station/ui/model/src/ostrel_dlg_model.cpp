/*
 * Sets up the station dialog's state and routes what reaches it afterwards: device status calls,
 * posted dialog events and timer ticks. SetUp loads the part database, the production setting and
 * the hub configuration, then starts the automatic modes. Status calls come in through
 * OnDeviceMessage, which finds the model through a shared Link, while changes meant for the view
 * go out through the host's Post and are handled in OnDialogEvent. Each port's display has its own
 * lock, the setting is handed out as an immutable snapshot, and the live serial counter sits in
 * the Link under the serial-number lock.
 */
#include "station/ui/ostrel_dlg_model.h"

#include <filesystem>

#include "brisa/file_log.h"
#include "hollin.h"
#include "platform/clock.h"
#include "station/device/auto_lock.h"
#include "station/port/serial_number_lock.h"
#include "station/ui/device_creation.h"

namespace station::ui {

using station::port::CMPDevice;

namespace {

// The levels of the set-up log's lines: a finding a command-line run would refuse to start on,
// and one it would warn of.
constexpr uint32_t kSetupLogRefusal = 0;
constexpr uint32_t kSetupLogWarning = 1;

}  // namespace

// The Link is a separate allocation, so a status call can still look into it after the model has
// gone. A first snapshot is made here so that Snapshot() has an object to return before any
// setting is loaded.
COstrelDlgModel::COstrelDlgModel(IApplicationValues& app, IDialogHost& host)
    : app_(app), host_(host), link_(std::make_shared<Link>()) {
  link_->model = this;
  snapshot_ = std::make_shared<const station::CProductionSetting>(setting_);
}

// The order matters: shut down, cut the status calls off from the model, and only then destroy the
// database that device creation was given.
COstrelDlgModel::~COstrelDlgModel() {
  Shutdown(0);
  {
    // Waits for a status call in flight; later ones find no model.
    const std::unique_lock<std::shared_mutex> held(link_->lock);
    link_->model = nullptr;
  }
  if (database_ != nullptr) HLN_Destroy(database_);
}

// The same set-up as OnInitDialog without message boxes: each problem becomes one line of text,
// its caption is dropped, and no language step runs. Returns false if anything was reported.
bool COstrelDlgModel::Initialise(std::string* problems) {
  std::string missing;
  const bool complete =
      SetUp([&missing](const std::string& text, const char*) { missing += text + "\n"; }, {});
  if (problems != nullptr) *problems = missing;
  return complete;
}

void COstrelDlgModel::OnInitDialog(const std::function<void()>& language) {
  SetUp([this](const std::string& text, const char* caption) { host_.ShowMessage(text, caption); },
        language);
}

// A missing file does not end the set-up: it is reported through tell, the later steps still run,
// and the result is false.
bool COstrelDlgModel::SetUp(const SetUpNote& tell, const std::function<void()>& language) {
  const std::string folder = app_.ProgramFolder();
  bool complete = true;
  auto missing = [&](const std::string& text, const char* caption) {
    complete = false;
    tell(text, caption);
  };
  const std::string database_path = folder + "FlashDatabase.ini";
  const std::string index_path = folder + "PNIndex.ini";
  if (!std::filesystem::exists(database_path)) {
    missing("Can't find DataBase ini file", kApplicationCaption);
  }
  if (!std::filesystem::exists(index_path))
    missing("Can't find PNIndex ini file", kApplicationCaption);
  database_ = HLN_Initialize(database_path.c_str(), index_path.c_str());
  if (language) language();
  std::string setting_path = app_.SettingFilePath();
  station::CProductionSetting loaded;
  // Any result but 1 is reported, yet the loaded object is installed below in either case.
  if (loaded.Load(setting_path, app_.Values().VendorIndex) != 1) {
    missing(kLostSettingText, "KWY Error");
  }
  ReplaceSetting(loaded);
  LogStationFileFindings(database_path, setting_path);
  // The automatic modes as SETTING.SET left them; AutoMP with no period stays off.
  auto_detect_box_ = app_.Values().AutoDetect == 1;
  auto_mp_box_ = app_.Values().AutoMP == 1;
  // If both modes are stored as 1, Autodetect goes first and SwitchAutoMode stores AutoMP as 0.
  // The next line reads the value again, so AutoMP then starts only if that store did not take.
  if (app_.Values().AutoDetect == 1) OnAutoDetect(true);
  if (app_.Values().AutoMP == 1 && app_.Values().AutoMPDetectSec != 0) OnAutoMP(true);
  SetUpLinks();
  // Opened before the steps below that save or blank the hub map.
  if (!folder.empty()) hubs_.OpenConfig(folder + "port.dat");
  // A sorting board found at start-up numbers the ports by its chain from now on.
  hubs_.SetSortBoardScan(app_.Values().ENBScanSortBoard != 0);
  // A value other than 0 or 1 turns the scan on above but skips this start-up search. A board
  // found here selects type 2, as the Sorting Board menu command does, and the emptied map is
  // saved so that old port numbers do not stay in the file.
  if (app_.Values().ENBScanSortBoard == 1) {
    hubs_.Refresh();
    if (hubs_.IsSortBoardFound()) {
      app_.SetConfigHubType(2);
      hubs_.Clear();
      hubs_.SaveConfig();
    }
  }
  if (app_.Values().VendorIndex == 11) hubs_.SetAltDeviceLookup(true);
  // This station starts every run from an empty hub map.
  if (app_.Values().VendorIndex == 22) ResetHubMap();
  UpdateSettingSummary();
  return complete;
}

// Findings go to the log only and do not change SetUp's result. With no findings it returns before
// a log object is made.
void COstrelDlgModel::LogStationFileFindings(const std::string& database_path,
                                             const std::string& setting_path) {
  std::vector<station::StationFileFinding> findings =
      station::CheckStationConfigFile(app_.Config().Path());
  for (auto& found : station::CheckSettingFile(setting_path)) findings.push_back(found);
  for (auto& found : station::CheckPartDatabase(database_path)) findings.push_back(found);
  if (findings.empty()) return;
  brisa::FileLog log;
  log.SetSubPath(kSetupLogFolder);
  log.SetLogPreHeader(kSetupLogPrefix);
  for (const station::StationFileFinding& finding : findings) {
    // The text goes through "%s" because a percent sign in a finding would otherwise be read as a
    // format.
    log.LogMessage(finding.refuses ? kSetupLogRefusal : kSetupLogWarning, "%s",
                   finding.text.c_str());
  }
}

// With keep_counter the live counter survives the new setting: if it stands at 0105 and the new
// setting says 0100, setting_ gets 0105. Without it the live counter becomes 0100. The serial lock
// is released before the snapshot lock is taken, so the two are never nested here.
void COstrelDlgModel::ReplaceSetting(const station::CProductionSetting& setting,
                                     bool keep_counter) {
  setting_ = setting;
  {
    const station::CAutoLock held(&station::port::SerialNumberLock());
    if (keep_counter) {
      setting_.serialNumber = link_->serial_counter;
    } else {
      link_->serial_counter = setting_.serialNumber;
    }
  }
  // A new object is published each time and the old one is not altered, so whoever still holds an
  // earlier snapshot keeps a consistent setting. The copy is made outside the lock, which covers
  // just the swap.
  auto snapshot = std::make_shared<const station::CProductionSetting>(setting_);
  const std::lock_guard<std::mutex> held(snapshot_lock_);
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const station::CProductionSetting> COstrelDlgModel::Snapshot() const {
  const std::lock_guard<std::mutex> held(snapshot_lock_);
  return snapshot_;
}

std::string COstrelDlgModel::SerialCounter() const {
  const station::CAutoLock held(&station::port::SerialNumberLock());
  return link_->serial_counter;
}

void COstrelDlgModel::SetSerialCounter(const std::string& counter) {
  const station::CAutoLock held(&station::port::SerialNumberLock());
  link_->serial_counter = counter;
}

// Built afresh for each status call or elapsed tick, so it carries the current snapshot and
// language. It holds raw pointers to the model and to the application's configuration and must not
// outlive them.
PortStatusEnvironment COstrelDlgModel::Environment() {
  PortStatusEnvironment env;
  env.setting = Snapshot();
  env.config = &app_.Config();
  env.vendor_index = app_.Values().VendorIndex;
  env.title = app_.Values().title;
  env.program_folder = app_.ProgramFolder();
  env.language = app_.Language();
  env.clock = &platform::CurrentClock();
  env.events = this;
  env.firmware_path_finder = [](const std::string& folder,
                                const station::port::FlashInfoRecord& record,
                                const station::CProductionSetting&) {
    std::string name;
    // An empty string tells the caller that no firmware pattern could be built.
    return BuildFirmwarePattern(record, folder, &name) ? name : std::string();
  };
  return env;
}

// Returns a copy taken under the slot's lock. Unlike the other accessors it uses at(), so a port
// out of range throws.
PortDisplay COstrelDlgModel::Display(uint32_t port) {
  PortSlot& slot = slots_.at(port);
  const std::lock_guard<std::mutex> held(slot.lock);
  return slot.display;
}

void COstrelDlgModel::SetSlotDevice(uint32_t port, CMPDevice* device) {
  PortSlot& slot = slots_[port];
  const std::lock_guard<std::mutex> held(slot.lock);
  // The slot only borrows the pointer; the port's own entry owns the device. DeleteDevice
  // therefore clears it here before it lets the device go.
  slot.device = device;
}

void COstrelDlgModel::ClearControls(uint32_t port) {
  PortSlot& slot = slots_[port];
  {
    const std::lock_guard<std::mutex> held(slot.lock);
    slot.display.Clear();
    slot.display.status_back_colour = kColourButtonFace;
    slot.display.result_back_colour = kColourButtonFace;
  }
  // Posted after the slot's lock is released, since a host that answered at once by calling
  // Display would wait on that same lock.
  host_.Post({DialogEvent::Kind::kPortChanged, port, 0});
}

std::string COstrelDlgModel::Text(uint32_t id) const {
  // The table is made for each call, so a change of language shows in the next text loaded.
  return station::CStringTable(app_.Language()).Load(id);
}

void COstrelDlgModel::PostPortChanged(uint32_t port) {
  host_.Post({DialogEvent::Kind::kPortChanged, port, 0});
}

// Changes no slot itself: the colour is stored once the event comes back through OnDialogEvent.
void COstrelDlgModel::PostColour(ColourTarget target, uint32_t port, uint32_t colorref) {
  DialogEvent event;
  switch (target) {
    case ColourTarget::kStatusText:
      event.kind = DialogEvent::Kind::kStatusTextColour;
      break;
    case ColourTarget::kStatusBack:
      event.kind = DialogEvent::Kind::kStatusBackColour;
      break;
    case ColourTarget::kResultText:
      event.kind = DialogEvent::Kind::kResultTextColour;
      break;
  }
  event.port = port;
  event.colour = colorref;
  host_.Post(event);
}

// The context must be the model's Link. The shared lock lets several ports report at once and is
// held for the whole call, so the destructor's exclusive lock cannot be taken while a report still
// uses the model. Returns 0 when there is no port, no model or an index out of range.
int COstrelDlgModel::OnDeviceMessage(uint32_t code, void* data, station::port::CPortRecord* port,
                                     void* context) {
  auto* link = static_cast<Link*>(context);
  if (link == nullptr || port == nullptr) return 0;
  const std::shared_lock<std::shared_mutex> held(link->lock);
  COstrelDlgModel* model = link->model;
  if (model == nullptr || port->port_index >= kPortCount) return 0;
  return HandlePortStatus(model->Environment(), model->slots_[port->port_index], code, data, port);
}

void COstrelDlgModel::OnDialogEvent(const DialogEvent& event) {
  // Applies to events that concern no port too; those are posted with port 0 to pass.
  if (event.port >= kPortCount) return;
  switch (event.kind) {
    case DialogEvent::Kind::kStatusTextColour:
    case DialogEvent::Kind::kStatusBackColour:
    case DialogEvent::Kind::kResultTextColour: {
      PortSlot& slot = slots_[event.port];
      const std::lock_guard<std::mutex> held(slot.lock);
      if (event.kind == DialogEvent::Kind::kStatusTextColour) {
        slot.display.status_text_colour = event.colour;
      } else if (event.kind == DialogEvent::Kind::kStatusBackColour) {
        slot.display.status_back_colour = event.colour;
      } else {
        slot.display.result_text_colour = event.colour;
      }
      break;
    }
    case DialogEvent::Kind::kWorkerEnded:
      OnWorkerEnded(event.port);
      break;
    case DialogEvent::Kind::kRescanPorts:
      OnRescanPorts();
      break;
    case DialogEvent::Kind::kDeviceArrival:
      OnDeviceArrival();
      break;
    case DialogEvent::Kind::kDeviceRemoval:
      OnDeviceRemoval();
      break;
    case DialogEvent::Kind::kHandlerHT3312:
      OnHT3312Event(event.handler_event);
      break;
    case DialogEvent::Kind::kHandlerHT3309:
      OnHT3309Event(event.handler_event);
      break;
    case DialogEvent::Kind::kHandlerEmax:
      OnEmaxEvent(event.handler_event);
      break;
    case DialogEvent::Kind::kHandlerEmaxSorting:
      OnEmaxSortingEvent(event.handler_event);
      break;
    case DialogEvent::Kind::kPortChanged:
    case DialogEvent::Kind::kSummaryChanged:
    case DialogEvent::Kind::kCloseWindow:
      break;  // the view redraws the port or the summary, or runs its Exit
  }
}

// The event names a port, not a worker, so both the parked and the current worker are looked at,
// and each is joined only if it can be.
void COstrelDlgModel::OnWorkerEnded(uint32_t port) {
  Port& state = ports_[port];
  if (state.parked.worker.thread.joinable() &&
      (state.parked.worker.ended == nullptr || state.parked.worker.ended->load())) {
    // Joined before the device is released, because the worker uses that device until it returns.
    state.parked.worker.thread.join();
    state.parked.device.reset();
    state.parked.worker.ended.reset();
    // CreateDevice set this when it had to turn a drive away; the rescan now gives the port its
    // new device.
    if (state.rescan_waiting) {
      state.rescan_waiting = false;
      host_.Post({DialogEvent::Kind::kRescanPorts, 0, 0});
    }
  }
  // The flag must be set here: the event may come from the parked worker while the current one
  // still runs, and a join would block the caller until that run ended.
  if (state.worker.thread.joinable() && state.worker.ended != nullptr &&
      state.worker.ended->load()) {
    state.worker.thread.join();
    state.worker.ended.reset();
  }
}

void COstrelDlgModel::OnTimer(uint32_t id) {
  // The test by range relies on the handler poll timers having consecutive ids from the first to
  // the last named here.
  if (id >= kTimerHT3312Poll6 && id <= kTimerEmaxSortingPoll) {
    OnHandlerPoll(id);
    return;
  }
  if (id == kTimerAutoDetect || id == kTimerAutoMP) {
    OnAutoTimer(id);
    return;
  }
  if (id != kTimerElapsed) return;
  const PortStatusEnvironment env = Environment();
  uint32_t running = 0;
  for (PortSlot& slot : slots_) {
    if (TickPortStatus(env, slot)) ++running;
  }
  // All slots are ticked before this test; the timer stops on the first tick that finds none
  // running.
  if (running == 0) host_.KillTimer(kTimerElapsed);
}

}  // namespace station::ui
