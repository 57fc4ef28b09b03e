#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "brisa/socket_tcp.h"
#include "platform/topology_watch.h"
#include "station/device/hub_manager.h"
#include "station/device/usb_port_record.h"
#include "station/port/mp_device.h"
#include "station/port/serial_number_link.h"
#include "station/settings/production_setting.h"
#include "station/ui/dialog_interfaces.h"
#include "station/ui/handler_link.h"
#include "station/ui/port_display.h"
#include "station/ui/port_status_display.h"

// The main dialog's decisions apart from any window: it owns the setting, the part database
// handle, the sixteen port slots with their devices and workers, the device lock and the port
// manager. Everything runs on the dialog thread except OnDeviceMessage (a port's worker) and the
// topology watch (a thread of its own that only posts).
namespace station::ui {

inline constexpr uint32_t kPortCount = 16;
// The caption of the program's plain message boxes.
inline constexpr const char* kApplicationCaption = "Ostrel";
inline constexpr const char* kLostSettingText = "Lost setting.set.";

// Menus and their commands.
inline constexpr uint32_t kMenuDevice = 140;
inline constexpr uint32_t kMenuReadIdOnly = 160;
inline constexpr uint32_t kCommandStart = 32771;
inline constexpr uint32_t kCommandStop = 32772;
inline constexpr uint32_t kCommandReadId = 32773;
inline constexpr uint32_t kCommandReadIdOnly = 32783;
inline constexpr uint32_t kCommandReadInfo = 32787;
inline constexpr uint32_t kCommandReadParameter = 32788;
// The Configuration menu.
inline constexpr uint32_t kCommandConfigHub = 32777;
inline constexpr uint32_t kCommandHubTypeHubOrder = 32778;
inline constexpr uint32_t kCommandHubTypeDeviceOrder = 32780;
inline constexpr uint32_t kCommandHubTypeSortingBoard = 32782;
inline constexpr uint32_t kCommandHubTypeSortingBoard2 = 32785;
inline constexpr uint32_t kCommandSetPassword = 32781;
inline constexpr uint32_t kCommandViewErrorCode = 32784;
// The check boxes of the two automatic modes.
inline constexpr uint32_t kCheckAutodetect = 1245;
inline constexpr uint32_t kCheckAutoMP = 1444;
// Read ID's chip-enable routing, for routes 0 and 1.
inline constexpr uint32_t kReadIdRouting = 0x76543210;
inline constexpr const char* kErrorCodeFile = "ErrorCode.txt";
inline constexpr const char* kHubImportCopy = "CONFIGHUB_EX.ini";

// What the summary labels and the caption show.
struct SettingSummary {
  std::string ecc;          // 1099
  std::string level;        // 1096
  std::string mode;         // 1097
  std::string format_mode;  // 1100
  std::string optimum;      // 1103
  std::string flash_type;   // 1098, written by device creation
  std::string caption;
  bool m_and_h_visible = false;      // 1101
  bool exe_disable_visible = false;  // 1102
};

// What a port keeps from its device's creation.
struct PortCreation {
  uint32_t capacity = 0;  // sectors
  uint32_t nftl_version = 0;
  uint8_t drive_kind = 0;
  std::string firmware_file_name;
};

class COstrelDlgModel final : private IPortEvents {
 public:
  COstrelDlgModel(IApplicationValues& app, IDialogHost& host);
  // Stops the topology watch and every port (see Shutdown) first.
  ~COstrelDlgModel() override;
  COstrelDlgModel(const COstrelDlgModel&) = delete;
  COstrelDlgModel& operator=(const COstrelDlgModel&) = delete;

  // The set-up the model owns: the part database, the setting file, the hub and port map, the
  // summary. False with the reason for what is missing; set-up goes on either way.
  bool Initialise(std::string* problems);
  // The same set-up as the window runs it: each missing file is told in a message box.
  void OnInitDialog();

  // --- Port table and clicks ---------------------------------------------------------------
  // The 16-slot table: by ROOT_HUB30 when LockHubOrder is set and `honour_lock`, else by the
  // application's ConfigHubType.
  void FillPortTable(station::UsbPortTable* table, bool honour_lock = true);
  void OnPortButton(uint32_t port, bool ctrl, bool shift);
  void OnStatusEditClick(uint32_t port);
  void OnMenuCommand(uint32_t command);
  uint32_t PopupPort() const { return popup_port_; }

  // --- Device changes ----------------------------------------------------------------------
  void OnDeviceArrival();
  void OnDeviceRemoval();
  void OnRescanPorts();
  void OnScan();
  // 1: the slot holds a device afterwards (usable or unsupported); 0: empty or failed.
  int CreateDevice(int port, const station::UsbPortRecord* slot, bool force);

  // --- Start and stop ----------------------------------------------------------------------
  void OnStart();
  void StartDevice(uint32_t port);
  // Asks the port's worker to stop and empties the slot at once; a running worker's device is
  // parked until the worker ends.
  void StopDevice(uint32_t port);
  void OnSetting();
  void UpdateSettingSummary();
  // Exit: true when the dialog may close.
  bool OnCancel();
  // Timer 106: the elapsed-time tick of the running ports; killed when none runs. Timers 105
  // and 107: the automatic passes.
  void OnTimer(uint32_t id);

  // --- Commands ----------------------------------------------------------------------------
  // The Configuration menu's items (32777-32785).
  void OnConfigurationCommand(uint32_t command);
  // Read ID, Read Info, Read Parameter of the popup port. A port that runs (or whose stopped
  // worker still runs) is refused with a message: nothing is sent to its drive.
  void OnReadId();
  void OnReadInfo();
  void OnReadParameter();
  // Button 6: timer 105 killed, the buttons back under AutoDetect, every running port asked to
  // stop (not waited for).
  void OnStop();
  // The two check boxes; the modes exclude each other. Set-up calls them as well.
  void OnAutoDetect(bool ticked);
  void OnAutoMP(bool ticked);
  bool AutoDetectTicked() const { return auto_detect_box_; }
  bool AutoMPTicked() const { return auto_mp_box_; }
  // Button 1445.
  void OnRestartHub();
  // The hub configuration command (button 5, menu 32777).
  void OnConfigHub();
  bool HubConfigChanged() const { return hub_config_changed_; }
  // Blanks the map file's hub and port keys and empties the map (Reset, and the exit with
  // ResetConfigHub set).
  void ResetHubMap();
  // The automatic pass of timers 105 and 107: ports refilled, devices created or stopped; 1.
  int AutoScanPorts();
  // True when no port has a device or stopped device whose worker still runs.
  bool AllPortsIdle() const;
  // What opens ErrorCode.txt: true when it was handed to a viewer. By default the desktop's
  // opener (xdg-open) for an existing file.
  using DocumentOpener = std::function<bool(const std::string& path)>;
  void SetDocumentOpener(DocumentOpener opener) { document_opener_ = std::move(opener); }

  // --- Dialog thread -----------------------------------------------------------------------
  void OnDialogEvent(const DialogEvent& event);
  // The ports' status callback; `context` is what the model hands its devices.
  static int OnDeviceMessage(uint32_t code, void* data, station::port::CPortRecord* port,
                             void* context);
  // Drains the topology's arrivals and removals on a thread of its own and posts them.
  bool StartTopologyWatch();
  void StopTopologyWatch();
  // The dialog's end: every port stopped, parked workers waited for at most `wait_ms` (the
  // clock's time); one still running is logged and left with everything it reaches.
  void Shutdown(uint32_t wait_ms);

  // --- What the view and the tests read ----------------------------------------------------
  PortSlot& Slot(uint32_t port) { return slots_[port]; }
  // The port's display, copied under its lock.
  PortDisplay Display(uint32_t port);
  const PortCreation& Creation(uint32_t port) const { return ports_[port].creation; }
  const SettingSummary& Summary() const { return summary_; }
  station::CProductionSetting& Setting() { return setting_; }
  // Replaces the setting whole (editor, download): devices started later see the new one. The
  // station's serial counter becomes the setting's, or with `keep_counter` the setting takes the
  // counter the workers have advanced.
  void ReplaceSetting(const station::CProductionSetting& setting, bool keep_counter = false);
  // The station-wide serial counter, under the serial-number lock.
  std::string SerialCounter() const;
  void SetSerialCounter(const std::string& counter);
  station::CHubManager& HubManager() { return hubs_; }
  void* Database() const { return database_; }
  bool IsParked(uint32_t port) const { return ports_[port].parked.device != nullptr; }
  bool HasWorker(uint32_t port) const { return ports_[port].worker.thread.joinable(); }
  station::port::CMPDevice* Device(uint32_t port) const { return ports_[port].device.get(); }
  // The run card of the serial-number server ("SNRuncard"); empty until one is loaded.
  void SetRunCard(std::string text) { run_card_ = std::move(text); }
  // The check boxes "M && H" (1101) and "Exe. Disable" (1102).
  void SetMAndH(bool ticked) { m_and_h_ = ticked; }
  void SetExeDisable(bool ticked) { exe_disable_ = ticked; }

  // --- Test handler and serial-number server --------------------------------------------------
  // Reads the handler setting file named by HandlerPath (a relative path is the program
  // folder's) and hands its forced hubs to the port manager; false when set-up opens no link.
  bool LoadHandlerSetting();
  const HandlerSetting& HandlerSettings() const { return handler_setting_; }
  // Opens the link VendorIndex chooses when the handler is enabled (again, when one is open):
  // set-up and button 1186.
  void ConnectHandler();
  bool HandlerConnected() const { return handler_connected_; }
  // Builds the links ConnectHandler opens; the station's own links until a test sets another.
  void SetHandlerLinkFactory(HandlerLinkFactory factory) { handler_factory_ = std::move(factory); }
  // The links' callback: runs on a link's I/O thread and only posts the event (`user` is the
  // model).
  static void HandlerNotify(int event, void* user);
  // Posts the event as the active link's kind; a VendorIndex without a handler posts nothing.
  void PostHandlerEvent(int event);
  void OnHT3312Event(int event);
  void OnHT3309Event(int event);
  void OnEmaxEvent(int event);
  void OnEmaxSortingEvent(int event);
  bool HandlerTestRunning() const { return handler_test_running_; }
  uint32_t HandlerPortCount() const { return handler_port_count_; }
  bool SerialServerConnected() const { return sn_connected_; }
  station::port::CSerialNumberLink& SerialNumberLink() { return link_->sn_link; }
  // Closes the handler link and the serial-number server's connection, waiting for their I/O
  // threads; no link event reaches the model after it.
  void CloseLinks();

  // What a worker reaches beyond its device: kept alive by the worker itself, so a worker left
  // running at exit reaches nothing freed.
  struct Link {
    std::shared_mutex lock;
    COstrelDlgModel* model = nullptr;  // null once the model is gone
    std::string serial_counter;        // the station-wide counter, under the serial-number lock
    // The serial-number server's link the devices ask (VendorIndex 6): here, so that a worker
    // left running at exit still reaches a link (closed by then), never a freed one.
    station::port::CSerialNumberLink sn_link;
    std::unique_ptr<brisa::SocketTCP_Win> sn_socket;
  };

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  struct Parked {
    std::unique_ptr<station::port::CMPDevice> device;
    Worker worker;
  };
  struct Port {
    std::unique_ptr<station::port::CMPDevice> device;
    Worker worker;
    Parked parked;
    bool rescan_waiting = false;
    PortCreation creation;
  };

  // A worker thread not yet ended (joined or not).
  static bool StillRunning(const Worker& worker);

  // IPortEvents: what a status call posts.
  void PostPortChanged(uint32_t port) override;
  void PostColour(ColourTarget target, uint32_t port, uint32_t colorref) override;

  PortStatusEnvironment Environment();
  std::shared_ptr<const station::CProductionSetting> Snapshot() const;
  void SetSlotDevice(uint32_t port, station::port::CMPDevice* device);
  void ClearControls(uint32_t port);
  // Deletes the port's device whose worker is not running (joining a finished one first).
  void DeleteDevice(uint32_t port);
  void OnWorkerEnded(uint32_t port);
  bool StartDeviceLocked(uint32_t port);
  bool LoadRegisterFile(uint32_t port, station::port::CMPDevice& device);
  void ShowRegisterFail(uint32_t port);
  // The port's status when its drive cannot be held for a run: why, in red.
  void ShowDriveHeld(uint32_t port, const std::string& why);
  station::port::StationRunInfo RunInfo(uint32_t port) const;
  void ShowDeviceIdMap(uint32_t port);
  // The device's map through the database-matched texts: a kIdMapBufferSize buffer.
  std::vector<uint8_t> MatchedIdMap(station::port::CMPDevice& device);
  // True (after telling the operator) when the popup port must not be touched: its device or a
  // stopped one's worker still runs.
  bool RefuseBusyPort(uint32_t port);
  void ReadIdWithoutDevice(uint32_t port);
  void ShowRawIdMap(uint32_t port, station::port::CMPDevice& device);
  void OnAutoTimer(uint32_t id);
  // The Autodetect (false) or AutoMP (true) box ticked or unticked.
  void SwitchAutoMode(bool auto_mp, bool ticked);
  // Import and Export of the hub configuration; false when the command ends on a failure.
  bool ImportHubConfig();
  bool ExportHubConfig();
  void PopupDeviceMenu(uint32_t port);
  void RescanWith(const station::UsbPortTable& table, bool stop_empty);
  std::string Text(uint32_t id) const;
  // Set-up of the handler link, its button, the serial-number server and the VendorIndex 22 map.
  void SetUpLinks();
  void ConnectSerialServer();
  void OnHandlerPoll(uint32_t timer);
  void HandlerStartTest(HandlerFamily family, uint8_t* busy);
  // Sends the sender's result, every handler-selected flag 1 again, the test over.
  void SendHandlerResult(HandlerSender sender);
  void HandlerTestEnd(HandlerSender sender, uint32_t timer, bool rearm_auto_detect);
  void HandlerDownload();
  void HandlerLinkLost();
  bool NoPortRunning() const;
  uint32_t HandlerPollTimer(HandlerFamily family) const;

  IApplicationValues& app_;
  IDialogHost& host_;
  std::shared_ptr<Link> link_;
  station::CProductionSetting setting_;
  mutable std::mutex snapshot_lock_;
  std::shared_ptr<const station::CProductionSetting> snapshot_;
  void* database_ = nullptr;
  std::array<PortSlot, kPortCount> slots_;
  std::array<Port, kPortCount> ports_;
  std::mutex device_lock_;
  station::CHubManager hubs_;
  SettingSummary summary_;
  std::string run_card_;
  uint32_t popup_port_ = 0;
  int32_t last_created_port_ = -1;
  bool shut_down_ = false;
  bool m_and_h_ = false;
  bool exe_disable_ = false;
  bool auto_detect_box_ = false;
  bool auto_mp_box_ = false;
  bool hub_config_changed_ = false;
  DocumentOpener document_opener_;

  HandlerSetting handler_setting_;
  HandlerLinkFactory handler_factory_;
  std::unique_ptr<IHandlerLink> handler_;
  bool handler_connected_ = false;
  uint32_t handler_port_count_ = 0;
  bool handler_test_running_ = false;
  // Keep a second start test out while the first is handled (the Start command may ask a
  // question, during which further events are handled): EMAX sorting, EMAX, both HT links.
  uint8_t emax_sorting_busy_ = 0;
  uint8_t emax_busy_ = 0;
  uint8_t ht_busy_ = 0;
  bool sn_connected_ = false;

  platform::TopologyWatchThread watch_;
};

}  // namespace station::ui
