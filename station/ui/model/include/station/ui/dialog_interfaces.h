#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"
#include "station/settings/string_table.h"

// What the main dialog's model needs of the application object and of the window that shows it.
// The window implements both; tests use fakes.
namespace station::ui {

// The operator program's name in the locks it holds (the station's, each running drive's), as the
// runs they turn away are told it.
inline constexpr const char* kProgramName = "ostrel";

// The dialog's timers: the handler links' result polls, then the automatic passes.
inline constexpr uint32_t kTimerHT3312Poll6 = 100;  // HT3312 under VendorIndex 6
inline constexpr uint32_t kTimerHT3312Poll = 101;
inline constexpr uint32_t kTimerHT3309Poll = 102;
inline constexpr uint32_t kTimerEmaxPoll = 103;
inline constexpr uint32_t kTimerEmaxSortingPoll = 104;
inline constexpr uint32_t kHandlerPollMs = 2500;
inline constexpr uint32_t kTimerAutoDetect = 105;
inline constexpr uint32_t kTimerElapsed = 106;
inline constexpr uint32_t kTimerAutoMP = 107;
inline constexpr uint32_t kElapsedTickMs = 100;
// No automatic pass is armed shorter than this: a setting of 0 s would scan without rest.
inline constexpr uint32_t kAutoTimerFloorMs = 1000;

// Buttons of the dialog the model enables and disables.
inline constexpr uint32_t kButtonStart = 1;
inline constexpr uint32_t kButtonExit = 2;
inline constexpr uint32_t kButtonScan = 3;
inline constexpr uint32_t kButtonSetting = 4;

// The values the dialog reads from the application object. The ports' status calls read them on
// the workers' threads too: every answer must be safe from any thread (the language, which the
// language buttons change while ports run, included).
class IApplicationValues {
 public:
  virtual ~IApplicationValues() = default;
  // The start-up values of SETTING.SET, read once.
  virtual const station::StationConfigValues& Values() const = 0;
  // SETTING.SET for the values read on every use.
  virtual const station::CStationConfig& Config() const = 0;
  virtual std::string ProgramFolder() const = 0;  // ends with '/'
  virtual station::UiLanguage Language() const = 0;
  virtual uint32_t ConfigHubType() const = 0;
  virtual void SetConfigHubType(uint32_t value) = 0;
  // The title's force-block value (0 off).
  virtual int32_t ForceBlock() const = 0;
  virtual std::string SettingFilePath() const = 0;
  // Makes the path the current setting file and writes it to SETTING.SET at once.
  virtual void SetSettingFilePath(const std::string& path) = 0;
  // "Kestrova <title> Ostrel V..." : the caption's start.
  virtual std::string VersionTitle() const = 0;
  // Bytes 0-63 of every port's run information: encryption text, version, build date.
  virtual station::port::StationRunInfo VersionRecord() const = 0;
  virtual std::string StationAddress() const = 0;
  // Store the value and write it to SETTING.SET's [Config] at once; true when written. Dialog
  // thread only: no worker reads these three values.
  virtual bool SetAutoDetect(int32_t value) = 0;
  virtual bool SetAutoMP(int32_t value) = 0;
  virtual bool SetResetConfigHub(int32_t value) = 0;
};

// What the dialog thread is asked to do by a port's worker, the topology watch or the model
// itself. Posted from any thread; the poster never waits.
struct DialogEvent {
  enum class Kind {
    kPortChanged,       // port's display changed: redraw it
    kStatusTextColour,  // colour for status edit 1900+port
    kStatusBackColour,
    kResultTextColour,  // colour for result edit 2001+port
    kWorkerEnded,       // port's worker thread has returned: join it
    kRescanPorts,       // refill the port table and create or stop devices
    kDeviceArrival,     // a drive arrived (the topology watch)
    kDeviceRemoval,     // a drive went away
    // A test-handler link's event (`handler_event`), one kind per link family.
    kHandlerHT3312,
    kHandlerHT3309,
    kHandlerEmax,
    kHandlerEmaxSorting,
    kCloseWindow,  // the handler asked the station to close: the window runs its Exit
  };
  Kind kind = Kind::kPortChanged;
  uint32_t port = 0;
  uint32_t colour = 0;  // COLORREF of the colour events
  int32_t handler_event = 0;
};

class CConfigManageDlg;

// A file dialog's request: open (an existing file) or save, the default extension and the
// filter ("label|pattern||").
struct FileDialogRequest {
  bool save = false;
  std::string default_extension;
  std::string filter;
};

// A popup menu the view shows at the port button's lower left corner.
struct PopupMenuItem {
  uint32_t command = 0;
  std::string text;
  bool enabled = true;
};
struct PopupMenu {
  uint32_t resource = 0;  // 140 "Device Menu", 160 "Read ID" only
  uint32_t port = 0;
  std::vector<PopupMenuItem> items;
};

// The window side of the dialog.
class IDialogHost {
 public:
  virtual ~IDialogHost() = default;
  // Queues the event for OnDialogEvent on the dialog thread. Any thread; never blocks on it.
  virtual void Post(const DialogEvent& event) = 0;
  virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // Modal questions and notes. True for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  virtual void ShowPopupMenu(const PopupMenu& menu) = 0;
  // The password dialog: true on OK with the access level. The setting editor over a copy of the
  // dialog's setting: true when it committed the copy (written to its file, or loaded).
  virtual bool RunPasswordDialog(int32_t* access_level) = 0;
  virtual bool RunSettingEditor(station::CProductionSetting* setting, int32_t access_level) = 0;
  // The port list dialog over a 1024-byte ID map (texts, counts in the last three bytes).
  virtual void ShowPortList(uint32_t port, const std::vector<uint8_t>& id_map) = 0;
  virtual void EnableButton(uint32_t id, bool enabled) = 0;
  // The handler-link button 1186: shown or hidden, and its pictures for a link connected or not.
  virtual void ShowHandlerButton(bool shown) = 0;
  virtual void SetHandlerConnected(bool connected) = 0;
  // Sets a check box's state as the program decides it (no click handler runs).
  virtual void SetCheckBox(uint32_t id, bool checked) = 0;
  // The dialogs of the device menu and the Configuration menu. The port's INFORMATION dialog; the
  // IM parameter dialog over a copy of the port's record; the Set Password dialog.
  virtual void ShowDeviceInfo(uint32_t port) = 0;
  virtual void ShowImParameter(uint32_t port, const station::port::CPortRecord& record) = 0;
  virtual void RunSetPasswordDialog() = 0;
  // The hub-configuration dialog over `dialog`, modal; true when it ended with OK.
  virtual bool RunConfigHubDialog(CConfigManageDlg* dialog) = 0;
  // A file dialog; true with the chosen path when the operator pressed OK.
  virtual bool ChooseFile(const FileDialogRequest& request, std::string* path) = 0;
};

// Arms an automatic pass timer (105, 107) with at least kAutoTimerFloorMs.
void ArmAutoTimer(IDialogHost& host, uint32_t id, uint64_t ms);

}  // namespace station::ui
