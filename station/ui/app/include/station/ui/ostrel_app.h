#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "station/port/mp_device.h"
#include "station/settings/station_config.h"
#include "station/settings/station_lock.h"
#include "station/settings/string_table.h"
#include "station/ui/dialog_interfaces.h"

// The station's application object: start-up and shutdown of the operator program and the
// station-wide values every part of it reads. It holds no window: what start-up and shutdown do
// to the machine and to the operator goes through IAppServices, which the program fills with the
// platform and the window toolkit and tests fill with fakes.
namespace station::ui {

// The single-instance lock's name: the station's lock, which the command-line runner takes too.
inline constexpr const char* kInstanceLockName = station::kStationLockName;
// The program's name in the lock, as a run it turns away is told it.
inline constexpr const char* kInstanceHolderName = kProgramName;
// The key of the station's own registry values "language" and "ConfigHubType".
inline constexpr const char* kStationKeyPath = "SOFTWARE\\ZEWKOstrel";

class COstrelApp;

class IAppServices {
 public:
  enum class LockResult {
    kHeld,            // this process holds the lock now
    kTakenElsewhere,  // another instance or another run of the station holds it
    kFailed,          // the lock cannot be opened at all
  };
  virtual ~IAppServices() = default;

  // The single-instance lock, taken with no wait; released by ReleaseInstanceLock. When another
  // run holds it, `holder` gets that run as it named itself ("mprun, pid 4711").
  virtual LockResult TakeInstanceLock(const std::string& name, std::string* holder) = 0;
  virtual void ReleaseInstanceLock() = 0;
  // A message box with the application's caption and an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The running program's folder with a trailing '/'; empty when unknown.
  virtual std::string ProgramFolder() = 0;
  // The user's default language id (0x409, 0x404, ...).
  virtual uint16_t UserLanguageId() = 0;
  // The machine changes of start-up and shutdown.
  virtual bool SetAutoPlayPolicy(int disable) = 0;
  virtual bool InstallUsbFilterDriver(const std::string& program_folder) = 0;
  virtual bool RemoveUsbFilterDriver() = 0;
  virtual bool RestartRootHubs30() = 0;
  // The station's network adapter address as text.
  virtual std::string StationAddress() = 0;
  // Builds the main window over the application object, runs it until it closes and destroys it.
  virtual void RunMainWindow(COstrelApp& app) = 0;
};

// The services of the running program apart from the window: the platform's lock, folders,
// language, host set-up and address. The window toolkit's side adds ShowMessage and
// RunMainWindow.
class PlatformAppServices : public IAppServices {
 public:
  // `lock_folder`: where the single-instance lock lives (empty: the machine's shared folder).
  explicit PlatformAppServices(std::string lock_folder = {});
  ~PlatformAppServices() override;
  LockResult TakeInstanceLock(const std::string& name, std::string* holder) override;
  void ReleaseInstanceLock() override;
  std::string ProgramFolder() override;
  uint16_t UserLanguageId() override;
  bool SetAutoPlayPolicy(int disable) override;
  bool InstallUsbFilterDriver(const std::string& program_folder) override;
  bool RemoveUsbFilterDriver() override;
  bool RestartRootHubs30() override;
  std::string StationAddress() override;

 private:
  struct Lock;
  std::string lock_folder_;
  std::unique_ptr<Lock> lock_;
};

class COstrelApp final : public IApplicationValues {
 public:
  explicit COstrelApp(IAppServices& services);
  ~COstrelApp() override;
  COstrelApp(const COstrelApp&) = delete;
  COstrelApp& operator=(const COstrelApp&) = delete;

  // Start-up: single instance, program folder, SETTING.SET, AutoPlay, filter driver, language
  // and hub type, station address, then the main window until it closes. Always false: the
  // program ends when the window has closed.
  bool InitInstance();
  // Shutdown: filter driver and hubs, AutoPlay, the language and hub type written back, then the
  // lock released. Runs after InitInstance whatever it did, also after an early stop; the
  // program's exit code: 1 for an instance that stopped at the lock, which undoes and writes
  // nothing (the machine, the key store and the station belong to the run that holds the lock),
  // else 0.
  int ExitInstance();

  // The registry values, read and written as start-up and shutdown do.
  void GetLanguage();
  void SetLanguage();
  void GetConfigHubType();
  void SetConfigHubType();
  // Reads SETTING.SET's start-up values and settles the current setting file; true when read.
  // Called alone (before or without InitInstance) it first takes the program folder.
  bool LoadConfig();

  std::string GetAppPath() const { return program_folder_; }
  std::string GetVersionTitle() const;
  station::port::StationRunInfo GetVersionRecord() const;
  // The operator language index: 0 English, 1 Traditional Chinese, 2 Simplified Chinese.
  uint32_t GetLanguageIndex() const { return language_.load(); }
  void SetLanguageIndex(uint32_t index) { language_.store(index); }
  // Stores the path and writes it to SETTING.SET's KestrvaPath at once.
  void SetSettingFilePath(const std::string& path) override;
  // Store the value and write it to SETTING.SET at once; true. The dialog thread calls them; no
  // worker reads these values.
  bool SetAutoDetect(int32_t value) override;
  bool SetAutoMP(int32_t value) override;
  bool SetResetConfigHub(int32_t value) override;
  bool SetCheckDQS(bool flag);
  // True when start-up found another instance (nothing is written back at its exit).
  bool IsSecondInstance() const { return second_instance_; }

  // IApplicationValues: the values the window and the ports read.
  const station::StationConfigValues& Values() const override { return values_; }
  const station::CStationConfig& Config() const override { return config_; }
  std::string ProgramFolder() const override { return program_folder_; }
  station::UiLanguage Language() const override;
  uint32_t ConfigHubType() const override { return hub_type_.load(); }
  void SetConfigHubType(uint32_t value) override { hub_type_.store(value); }
  int32_t ForceBlock() const override;
  std::string SettingFilePath() const override;
  std::string VersionTitle() const override { return GetVersionTitle(); }
  station::port::StationRunInfo VersionRecord() const override { return GetVersionRecord(); }
  std::string StationAddress() const override { return station_address_; }

 private:
  void TakeProgramFolder();
  // Shutdown's machine and key-store steps, for an instance that started.
  void UndoMachineChanges();

  IAppServices& services_;
  bool lock_held_ = false;
  bool second_instance_ = false;
  // Start-up stopped at the lock, held elsewhere or not to be had.
  bool refused_ = false;
  // Start-up got past the single-instance lock: shutdown has changes to undo and values to write.
  bool started_ = false;
  bool folder_taken_ = false;
  std::string program_folder_;
  station::StationConfigValues values_;
  station::CStationConfig config_{std::string()};
  std::atomic<uint32_t> language_{0};
  std::atomic<uint32_t> hub_type_{0};
  mutable std::mutex setting_path_lock_;
  std::string setting_path_;
  std::string station_address_;
};

}  // namespace station::ui
