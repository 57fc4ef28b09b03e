#include "station/ui/ostrel_app.h"

namespace station::ui {

COstrelApp::COstrelApp(IAppServices& services) : services_(services) {}

COstrelApp::~COstrelApp() = default;

bool COstrelApp::InitInstance() {
  std::string holder;
  switch (services_.TakeInstanceLock(kInstanceLockName, &holder)) {
    case IAppServices::LockResult::kFailed:
      refused_ = true;
      return false;
    case IAppServices::LockResult::kTakenElsewhere: {
      // SETTING.SET is not read yet: the title holds no model text. The holder may be the
      // command-line runner rather than another window: the operator is told which run it is.
      second_instance_ = true;
      refused_ = true;
      std::string message = GetVersionTitle() + "  already existed.";
      if (!holder.empty()) message += "\n" + station::StationInUseText(holder);
      services_.ShowMessage(message);
      return false;
    }
    case IAppServices::LockResult::kHeld:
      lock_held_ = true;
      break;
  }
  started_ = true;

  TakeProgramFolder();
  // A missing SETTING.SET leaves the initial values; the main window reports a missing setting
  // file itself.
  LoadConfig();
  if (values_.DisableAutoPlay != 0) services_.SetAutoPlayPolicy(1);
  if (values_.ZEDriver != 0) services_.InstallUsbFilterDriver(program_folder_);
  GetLanguage();
  GetConfigHubType();
  // The format driver's verification lock is process-wide and outlives every worker: nothing to
  // create here.
  station_address_ = services_.StationAddress();

  services_.RunMainWindow(*this);
  return false;
}

int COstrelApp::ExitInstance() {
  if (started_) {
    started_ = false;
    UndoMachineChanges();
  }
  // Released last: a new instance that starts while this one ends must not find its own machine
  // changes undone, nor its registry values overwritten, by this one.
  if (lock_held_) {
    lock_held_ = false;
    services_.ReleaseInstanceLock();
  }
  return refused_ ? 1 : 0;
}

void COstrelApp::UndoMachineChanges() {
  if (values_.ZEDriver != 0) {
    services_.RemoveUsbFilterDriver();
    services_.RestartRootHubs30();
  }
  if (values_.DisableAutoPlay != 0) services_.SetAutoPlayPolicy(0);
  SetLanguage();
  SetConfigHubType();
}

void COstrelApp::TakeProgramFolder() {
  folder_taken_ = true;
  program_folder_ = services_.ProgramFolder();
  if (!program_folder_.empty() && program_folder_.back() != '/') program_folder_ += '/';
}

bool COstrelApp::LoadConfig() {
  if (!folder_taken_) TakeProgramFolder();
  if (program_folder_.empty()) return false;
  config_ = station::CStationConfig(program_folder_ + station::kStationConfigFileName);
  if (!config_.LoadConfig(values_)) return false;
  const std::string path = config_.ResolveSettingFilePath(values_.KestrvaPath, program_folder_);
  const std::lock_guard<std::mutex> held(setting_path_lock_);
  setting_path_ = path;
  return true;
}

}  // namespace station::ui
