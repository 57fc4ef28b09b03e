// The main dialog's commands on a simulated station: the automatic scan and modes, Stop, Read ID
// and the other popup commands, the Configuration menu and the hub configuration command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_station.h"
#include "platform/profile.h"
#include "sim/drive_config.h"
#include "station/ui/config_manage_dlg_model.h"
#include "station/ui/device_creation.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui::testing {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace ostrel_dlg_commands_sim_test {
namespace {

using station::port::CMPDevice;
using station::port::PortState;

// Returns the file's bytes unchanged, so that copies can be compared exactly. A file that can't be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads one key straight from the file, so a test sees what was saved and not what the model holds
// in memory. The default "(none)" keeps a missing key apart from one that is there with an empty
// value; the reset tests expect the latter.
std::string Profile(const std::string& file, const char* section, const char* key) {
  char buffer[512];
  platform::GetPrivateProfileString(section, key, "(none)", buffer, sizeof buffer, file.c_str());
  return buffer;
}

class CommandsTest : public DialogStationTest {
 protected:
  // Sets the state on the device itself and starts no worker, so a port marked running stays so
  // until the test changes it.
  void SetState(uint32_t port, PortState state) {
    // A failed assertion leaves only this helper, not the test that called it; it keeps the next
    // line from using a null device.
    ASSERT_NE(Model().Device(port), nullptr) << port;
    Model().Device(port)->SetState(state);
  }
  // A drive that answers a map without chips: its device is kept as unsupported.
  void RemoveFlash(uint32_t port) {
    std::string reason;
    ASSERT_TRUE(sim::UpdateDriveConfig(
        DriveFolder(port),
        [](sim::DriveConfig& config, std::string*) {
          // An empty chip list is what makes the drive's map one without chips. Returning true
          // accepts the changed configuration.
          config.flash.chip_id.clear();
          return true;
        },
        &reason))
        << reason;
  }
  void Unplug(uint32_t port) {
    std::string reason;
    // The simulated station counts its ports from 1, the model from 0.
    ASSERT_TRUE(sim::UnplugDrive(station_, "1", port + 1, &reason)) << reason;
  }
  // The station's hub map, the same file the model's hub manager has as its configuration path.
  std::string PortDat() const { return station_ + "/port.dat"; }
};

// ---- The automatic scan ---------------------------------------------------------------------

TEST_F(CommandsTest, AutoScanPortsActsOnEachPortByItsDriveAndState) {
  // Done before the rescan, so that the first device made on port 2 is already unsupported.
  RemoveFlash(2);
  ExpectCreations(0, 3);  // the rescan, unsupported with a good map, idle
  ExpectCreations(1, 1);  // passed, then failed: kept
  ExpectCreations(2, 2);  // no flash: stopped, then none: created
  Rescan();
  ASSERT_TRUE(Model().Device(2)->IsUnsupported());
  // These pointers hold only as long as the scan keeps the devices. The second step's pass creates
  // port 0's device again, so `running` is last used just before that pass; `passed` is last used
  // there too, and the third step goes by port number.
  CMPDevice* running = Model().Device(0);
  CMPDevice* passed = Model().Device(1);
  struct Step {
    const char* name;
    std::function<void()> before;
    std::vector<bool> has_device;  // ports 0-3 afterwards
    // Plain numbers, so that -1 can stand for no device: 0 is idle, 1 running, 2 passed, 3 failed
    // and 4 unsupported.
    std::vector<int> states;       // their states (-1: no device)
  };
  // The steps build on each other and can't be reordered. Port 2, for example, loses its device in
  // the first pass, gets a new one in the second because it is empty, and loses that in the third
  // because its map still has no chips.
  const Step steps[] = {
      {"running left, passed with a good map kept, map without chips stopped",
       [&] {
         running->SetRunning();
         passed->SetState(PortState::kPassed);
       },
       {true, true, false, false},
       {1, 2, -1, -1}},
      {"unsupported with a good map created again, failed kept, none created",
       [&] {
         running->MarkUnsupported();
         passed->SetState(PortState::kFailed);
       },
       {true, true, true, false},
       {0, 3, 4, -1}},
      {"idle created again, a port without its drive stopped",
       [&] { Unplug(1); },
       {true, false, false, false},
       {0, -1, -1, -1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    // The pass returns 1 in each of these steps, whether it kept, created or stopped devices.
    EXPECT_EQ(Model().AutoScanPorts(), 1);
    // Port 3 is checked as well: it must stay without a device through all three passes.
    for (uint32_t port = 0; port < 4; ++port) {
      const CMPDevice* device = Model().Device(port);
      EXPECT_EQ(device != nullptr, step.has_device[port]) << port;
      if (device != nullptr) {
        EXPECT_EQ(static_cast<int>(device->GetState()), step.states[port]) << port;
      }
    }
  }
  EXPECT_EQ(Model().Device(1), nullptr);
}

TEST_F(CommandsTest, AllPortsIdleUntilADeviceRuns) {
  // A station with no devices yet counts as idle.
  EXPECT_TRUE(Model().AllPortsIdle());
  ExpectCreations(1);
  Rescan();
  EXPECT_TRUE(Model().AllPortsIdle());
  SetState(1, PortState::kRunning);
  EXPECT_FALSE(Model().AllPortsIdle());
  SetState(1, PortState::kPassed);
  // Only a running device makes the answer false: a passed one counts as idle here, although its
  // state is not kIdle.
  EXPECT_TRUE(Model().AllPortsIdle());
}

// ---- The two automatic modes ----------------------------------------------------------------

TEST_F(CommandsTest, TheAutomaticBoxesExcludeEachOtherAndArmTheirTimersWithAFloor) {
  struct Case {
    const char* name;
    bool detect_box, mp_box;  // ticked before
    bool mp;                  // the box clicked: AutoMP, else Autodetect
    bool ticked;
    int32_t vendor, seconds;
    // The full timer log in order: the other mode's timer is killed before this mode's is set.
    // Timer 105 belongs to Autodetect and 107 to AutoMP.
    std::vector<std::string> timers;
    int32_t auto_detect, auto_mp;  // the values afterwards, in SETTING.SET too
  };
  const Case cases[] = {
      {"AutoMP clears Autodetect; 0 s arms 1000 ms",
       true,
       false,
       true,
       true,
       0,
       0,
       {"kill 105", "set 107 1000"},
       0,
       1},
      {"Autodetect clears AutoMP",
       false,
       true,
       false,
       true,
       0,
       3,
       {"kill 107", "set 105 3000"},
       1,
       0},
      {"Autodetect under VendorIndex 19 gets the floor too",
       false,
       false,
       false,
       true,
       19,
       0,
       {"set 105 1000"},
       1,
       0},
      {"AutoMP alone", false, false, true, true, 0, 2, {"set 107 2000"}, 0, 1},
      {"Autodetect unticked kills its timer only",
       true,
       false,
       false,
       false,
       0,
       3,
       {"kill 105"},
       0,
       0},
      {"AutoMP unticked", false, true, true, false, 0, 3, {"kill 107"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vendor and the seconds must be in place before the boxes are clicked, as the click arms
    // the timer from them: 3 s gives 3000 ms, while 0 s is raised to 1000 ms.
    app_->values.VendorIndex = c.vendor;
    app_->values.AutoDetectSec = c.seconds;
    app_->values.AutoMPDetectSec = c.seconds;
    // Brings the model to the row's starting point through the same handlers. No row starts with
    // both boxes ticked, and unticking a box touches only its own mode, so the second call doesn't
    // undo the first.
    Model().OnAutoDetect(c.detect_box);
    Model().OnAutoMP(c.mp_box);
    // Drops what the preparation logged, so that only the click under test is compared.
    host_.timer_log.clear();
    host_.boxes.clear();
    if (c.mp) {
      Model().OnAutoMP(c.ticked);
    } else {
      Model().OnAutoDetect(c.ticked);
    }
    EXPECT_EQ(host_.timer_log, c.timers);
    EXPECT_EQ(app_->values.AutoDetect, c.auto_detect);
    EXPECT_EQ(app_->values.AutoMP, c.auto_mp);
    EXPECT_EQ(Model().AutoDetectTicked(), c.auto_detect == 1);
    EXPECT_EQ(Model().AutoMPTicked(), c.auto_mp == 1);
    // The other box is set by the program only when its mode was switched off.
    if (c.ticked && (c.mp ? c.detect_box : c.mp_box)) {
      // Just one entry, for the box that was not clicked. In the first row AutoMP is ticked while
      // Autodetect is on, so the program unticks kCheckAutodetect; the clicked box is not set
      // again.
      EXPECT_EQ(host_.boxes,
                (std::map<uint32_t, bool>{{c.mp ? kCheckAutodetect : kCheckAutoMP, false}}));
    } else {
      EXPECT_TRUE(host_.boxes.empty());
    }
    const std::string setting = station_ + "/SETTING.SET";
    // Read back from the file: each click saves both values, including the one it cleared for the
    // other mode.
    EXPECT_EQ(Profile(setting, "Config", "AutoDetect"), std::to_string(c.auto_detect));
    EXPECT_EQ(Profile(setting, "Config", "AutoMP"), std::to_string(c.auto_mp));
  }
}

TEST_F(CommandsTest, TheAutomaticTicksRearmWithTheFloorAndDoTheirPass) {
  // With no drives plugged in, the scans find nothing and create no devices, which leaves only
  // timers and posted events to compare.
  for (uint32_t port = 0; port < kSuiteDrives; ++port) Unplug(port);
  app_->values.AutoDetectSec = 0;
  app_->values.AutoMPDetectSec = 0;
  Model().OnTimer(kTimerAutoDetect);
  // A tick kills its timer and sets it again, with the same floor of 1000 ms as a click on the
  // box.
  EXPECT_EQ(host_.timer_log, (std::vector<std::string>{"kill 105", "set 105 1000"}));
  EXPECT_TRUE(host_.Posted().empty());  // the automatic scan posts nothing on an empty station

  // VendorIndex 19: the Scan command, which posts the rescan.
  app_->values.VendorIndex = 19;
  host_.timer_log.clear();
  Model().OnTimer(kTimerAutoDetect);
  EXPECT_EQ(host_.timer_log, (std::vector<std::string>{"kill 105", "set 105 1000"}));
  ASSERT_EQ(host_.Posted().size(), 1u);
  // The rescan is only posted. The test doesn't pump the event, so nothing is scanned here.
  EXPECT_EQ(host_.Posted()[0].kind, DialogEvent::Kind::kRescanPorts);

  // AutoMP: scan, then Start for every port (each arming the elapsed tick), then re-armed.
  app_->values.VendorIndex = 0;
  app_->values.AutoMP = 1;
  host_.timer_log.clear();
  Model().OnTimer(kTimerAutoMP);
  // The order shows when the timer is armed again: 107 is killed first and set only after the last
  // port's Start, so the next period begins once the pass is over. Each of the kPortCount ports
  // adds its "set 106 100", even with no drive in it.
  std::vector<std::string> expected{"kill 107"};
  for (uint32_t port = 0; port < kPortCount; ++port) expected.push_back("set 106 100");
  expected.push_back("set 107 1000");
  EXPECT_EQ(host_.timer_log, expected);
}

// ---- Stop --------------------------------------------------------------------------------------

TEST_F(CommandsTest, StopKillsAutoDetectRestoresTheButtonsAndOnlyRequestsTheStop) {
  ExpectCreations(1);
  Rescan();
  // The AutoDetect value decides only about the buttons: timer 105 is killed in both rounds, but
  // the three buttons are enabled only when the value is 1.
  for (const int32_t auto_detect : {0, 1}) {
    SCOPED_TRACE(auto_detect);
    app_->values.AutoDetect = auto_detect;
    SetState(1, PortState::kRunning);
    host_.timer_log.clear();
    host_.buttons.clear();
    Model().OnStop();
    EXPECT_EQ(host_.timer_log, std::vector<std::string>{"kill 105"});
    const std::map<uint32_t, bool> enabled{
        {kButtonStart, true}, {kButtonScan, true}, {kButtonSetting, true}};
    // With AutoDetect at 0 the expected map is empty: Stop must leave the buttons untouched, not
    // set them to some state.
    EXPECT_EQ(host_.buttons, (auto_detect == 1 ? enabled : std::map<uint32_t, bool>{}));
    ASSERT_NE(Model().Device(1), nullptr);  // asked only: the port keeps its device
    EXPECT_NE(Model().Device(1)->IsStopRequested(), 0);
    EXPECT_EQ(Model().Device(0)->IsStopRequested(), 0);  // idle: not asked
    // Ends the round with the port idle, so that no device is left marked as running when the test
    // finishes.
    SetState(1, PortState::kIdle);
  }
}

// ---- The popup port's commands -------------------------------------------------------------

TEST_F(CommandsTest, ReadIdShowsTheRawMapWithAndWithoutADevice) {
  ExpectCreations(1);  // the temporary device reads no capacity
  Rescan();
  // Stopping the device removes it from the model while the drive stays plugged in.
  Model().StopDevice(1);  // port 1: a drive, no device
  Model().StopDevice(2);
  ASSERT_EQ(Model().Device(1), nullptr);
  // The click makes port 1 the popup port, the one the next menu command acts on.
  Model().OnPortButton(1, false, false);  // the Read ID menu
  ASSERT_EQ(host_.menus.size(), 1u);
  // The two reads take different routes: kCommandReadIdOnly on port 1, which has no device, and
  // kCommandReadId on port 0, which still has its own. Both must show the same kind of map.
  Model().OnMenuCommand(kCommandReadIdOnly);
  Model().OnPortButton(0, false, false);
  Model().OnMenuCommand(kCommandReadId);
  ASSERT_EQ(host_.port_lists.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& [port, map] = host_.port_lists[i];
    // The lists come in the order of the commands, so port 1 is first and port 0 second.
    EXPECT_EQ(port, i == 0 ? 1u : 0u);
    ASSERT_EQ(map.size(), kIdMapBufferSize);
    // Reads the start of the map as text up to its first zero byte; the size check above covers
    // the whole buffer.
    const std::string text(reinterpret_cast<const char*>(map.data()));
    // A result of 0 from rfind with start 0 means that the text begins with this ID; whatever
    // follows is left open.
    EXPECT_EQ(text.rfind("ADD7943276", 0), 0u) << text;
    EXPECT_EQ(map[kIdMapChannelsByte], 1);
  }
  EXPECT_EQ(Model().Device(1), nullptr);  // the read's own device is gone
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(CommandsTest, APortThatRunsIsNotTouchedByTheDeviceMenusCommands) {
  ExpectCreations(1);
  Rescan();
  struct Case {
    uint32_t command;
    const char* idle_result;  // what an idle port opens
  };
  const Case cases[] = {{kCommandReadId, "port list"},
                        {kCommandReadInfo, "info 0"},
                        {kCommandReadParameter, "parameter 0 record port 0"}};
  // A click on port 0's status field makes it the popup port for all the commands below.
  Model().OnStatusEditClick(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    host_.dialogs.clear();
    host_.port_lists.clear();
    host_.messages.clear();
    SetState(0, PortState::kRunning);
    Model().OnMenuCommand(c.command);
    // The message counts ports from 1, so index 0 is named Port 1.
    EXPECT_EQ(host_.messages, std::vector<std::string>{"Ostrel: Port 1 is running: stop it first"});
    EXPECT_TRUE(host_.dialogs.empty());
    EXPECT_TRUE(host_.port_lists.empty());
    // A passed port no longer runs, so the same command must now go through without a message.
    SetState(0, PortState::kPassed);
    host_.messages.clear();
    Model().OnMenuCommand(c.command);
    EXPECT_TRUE(host_.messages.empty());
    // A command opens either the port list or a dialog. If it opened neither, at(0) throws and the
    // test fails instead of reading past the end.
    const std::string opened = host_.port_lists.empty() ? host_.dialogs.at(0) : "port list";
    EXPECT_EQ(opened, c.idle_result);
  }
  // No device on the popup port: Read Info and Read Parameter do nothing.
  Model().StopDevice(0);
  host_.dialogs.clear();
  Model().OnMenuCommand(kCommandReadInfo);
  Model().OnMenuCommand(kCommandReadParameter);
  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_TRUE(host_.messages.empty());
}

// ---- The Configuration menu ---------------------------------------------------------------

TEST_F(CommandsTest, TheConfigurationMenuSetsHubTypesAndOpensItsDialogs) {
  // Each row's type differs from the one before it, so a command that left the type alone would be
  // noticed.
  const std::pair<uint32_t, uint32_t> types[] = {{kCommandHubTypeSortingBoard2, 3},
                                                 {kCommandHubTypeDeviceOrder, 1},
                                                 {kCommandHubTypeSortingBoard, 2},
                                                 {kCommandHubTypeHubOrder, 0}};
  for (const auto& [command, type] : types) {
    Model().OnConfigurationCommand(command);
    EXPECT_EQ(app_->hub_type, type) << command;
  }
  Model().OnConfigurationCommand(kCommandSetPassword);
  // The exact list also shows that the four hub type commands opened no dialog.
  EXPECT_EQ(host_.dialogs, std::vector<std::string>{"set password"});

  std::vector<std::string> opened;
  bool opens = false;
  // The opener captures `opens` by reference, so changing the variable changes its answer: the
  // first call reports failure, the second success.
  Model().SetDocumentOpener([&](const std::string& path) {
    opened.push_back(path);
    return opens;
  });
  Model().OnConfigurationCommand(kCommandViewErrorCode);
  opens = true;
  Model().OnConfigurationCommand(kCommandViewErrorCode);
  // Both commands try the same path, but only the failed attempt leaves a message.
  EXPECT_EQ(opened, (std::vector<std::string>(2, station_ + "/ErrorCode.txt")));
  EXPECT_EQ(host_.messages,
            std::vector<std::string>{"Ostrel: Open ErrorCode file fail! please check file exist!"});
}

TEST_F(CommandsTest, RestartHubSaysSoAfterTheRestart) {
  Model().OnRestartHub();
  EXPECT_EQ(host_.messages, std::vector<std::string>{"Ostrel: Restart Hub Success!!"});
}

// ---- Hub configuration ----------------------------------------------------------------------

TEST_F(CommandsTest, ConfigHubIsRefusedWhileAPortRuns) {
  ExpectCreations(1);
  Rescan();
  SetState(0, PortState::kRunning);
  Model().OnConfigHub();
  EXPECT_EQ(host_.messages, std::vector<std::string>{"Warning: There are devices still running"});
  // The running port is found before the dialog opens, so the user can't change a map that is in
  // use.
  EXPECT_TRUE(host_.hub_dialog_opened_with.empty());
  EXPECT_FALSE(Model().HubConfigChanged());
  SetState(0, PortState::kIdle);
}

TEST_F(CommandsTest, ConfigHubCancelledStillRescans) {
  ExpectCreations(1);
  app_->hub_type = 1;
  // Any value but 0 reaches the dialog as 1: the 5 set here arrives as the second number of the
  // pair below, after the hub type.
  app_->values.ResetConfigHub = 5;
  Model().OnConfigHub();  // the fake's dialog: cancelled
  EXPECT_EQ(host_.hub_dialog_opened_with, (std::vector<std::pair<uint32_t, int32_t>>{{1u, 1}}));
  // The test never calls Rescan itself, so these devices can only come from the rescan at the end
  // of OnConfigHub, and that is also what sets HubConfigChanged.
  for (uint32_t port = 0; port < kSuiteDrives; ++port) EXPECT_NE(Model().Device(port), nullptr);
  EXPECT_TRUE(Model().HubConfigChanged());
  EXPECT_EQ(app_->hub_type, 1u);
}

TEST_F(CommandsTest, ImportCopiesTheFileAndSavesItAsTheStationsMap) {
  struct Case {
    const char* name;
    bool exists;
    const char* message;  // empty: imported
  };
  const Case cases[] = {{"a missing file", false, "Open file fail!"}, {"a good file", true, ""}};
  ExpectCreations(1);  // the good import's rescan only
  const std::string folder = NewFolder();
  std::filesystem::create_directories(folder);
  const std::string chosen = folder + "/hubs.ini";
  const std::string imported = "[HubName]\nPORT_5=9-9\nPORTTRACE_1=1@7\n";
  // Gives the map a value unlike the imported one, so that 3-3 or 9-9 tells whether the import
  // took effect.
  std::ofstream(PortDat()) << "[HubName]\nPORT_5=3-3\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written only in the second row, so the order of the rows matters: the first must
    // find it missing.
    if (c.exists) std::ofstream(chosen) << imported;
    host_.messages.clear();
    host_.chosen_file = chosen;
    // Plays the user's part while OnConfigHub has the dialog open. Returning true is not enough
    // for a rescan: the failed import returns true as well.
    host_.hub_dialog = [](CConfigManageDlg& dialog) {
      dialog.OnInitDialog();
      dialog.OnSelectConfigType(4);  // not taken by Import
      dialog.OnImport();
      return true;
    };
    Model().OnConfigHub();
    ASSERT_EQ(host_.file_requests.size(), 1u);
    EXPECT_FALSE(host_.file_requests[0].save);
    EXPECT_EQ(host_.file_requests[0].default_extension, "INI");
    EXPECT_EQ(host_.file_requests[0].filter, "INI file (*.ini)|*.ini||");
    // Emptied in each row, as the size check above expects exactly one request.
    host_.file_requests.clear();
    // The type 4 selected in the dialog is dropped by Import; only a reset stores it.
    EXPECT_EQ(app_->hub_type, 0u);
    EXPECT_EQ(Model().HubManager().GetConfigPath(), PortDat());
    if (!c.exists) {
      EXPECT_EQ(host_.messages, std::vector<std::string>{": Open file fail!"});
      EXPECT_EQ(Profile(PortDat(), "HubName", "PORT_5"), "3-3");
      // The chosen file is checked before anything is written: a failed import leaves no copy
      // behind and the old map as it was.
      EXPECT_FALSE(std::filesystem::exists(station_ + "/CONFIGHUB_EX.ini"));
      EXPECT_FALSE(Model().HubConfigChanged());  // no rescan
      EXPECT_EQ(Model().Device(0), nullptr);
      continue;
    }
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(ReadFile(station_ + "/CONFIGHUB_EX.ini"), imported);
    // The value is read after the rescan, so the imported entries must outlast the scan's own
    // saving of the map.
    EXPECT_EQ(Profile(PortDat(), "HubName", "PORT_5"), "9-9");
    EXPECT_EQ(Profile(PortDat(), "HubName", "PORTTRACE_1"), "1@7");
    EXPECT_TRUE(Model().HubConfigChanged());
  }
}

TEST_F(CommandsTest, ExportCopiesTheStationsMapAndFailuresSaySo) {
  std::ofstream(PortDat()) << "[HubName]\nPORT_5=3-3\n";
  const std::string folder = NewFolder();
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    std::string target;
    // Null stands for a successful export, which is followed by a rescan.
    const char* message;
  };
  const Case cases[] = {
      {"a folder that is not there", folder + "/no/such/out.ini", ": Copy File file fail!"},
      {"a new file", folder + "/out.ini", nullptr}};
  ExpectCreations(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.messages.clear();
    host_.chosen_file = c.target;
    host_.hub_dialog = [](CConfigManageDlg& dialog) {
      dialog.OnExport();
      return true;
    };
    // Taken before the command, since it has to match what the export copied and not the file as
    // the rescan leaves it.
    const std::string map = ReadFile(PortDat());  // the rescan after the export saves anew
    Model().OnConfigHub();
    // The requests are not cleared between the rows, so the last one is this row's.
    EXPECT_EQ(host_.file_requests.back().filter, "config hub file (*.ini)|*.ini;*.pd1||");
    EXPECT_TRUE(host_.file_requests.back().save);
    if (c.message != nullptr) {
      EXPECT_EQ(host_.messages, std::vector<std::string>{c.message});
      // A failed copy ends the command without a rescan, so the creations expected above belong to
      // the second row alone.
      EXPECT_FALSE(Model().HubConfigChanged());
    } else {
      EXPECT_TRUE(host_.messages.empty());
      EXPECT_EQ(ReadFile(c.target), map);
      EXPECT_TRUE(Model().HubConfigChanged());
    }
  }
}

TEST_F(CommandsTest, ResetStopsThePortsBlanksTheMapAndStoresTypeAndFlag) {
  // Created, stopped by the reset, created again by the rescan that learns the map anew.
  ExpectCreations(2);
  Rescan();
  for (uint32_t port = 0; port < kSuiteDrives; ++port) ASSERT_NE(Model().Device(port), nullptr);
  // A trace no drive has and a far hub: a map that was not cleared would save them again.
  platform::WritePrivateProfileString("HubName", "PORTTRACE_7", "5@5", PortDat().c_str());
  platform::WritePrivateProfileString("HubName", "Station", "kept", PortDat().c_str());
  // Loads the edited file into the hub manager, so the trace is both on disk and in memory before
  // the reset. The reset has to clear both, or a later save would bring the entry back.
  ASSERT_TRUE(Model().HubManager().OpenConfig(PortDat()));
  ASSERT_EQ(Model().HubManager().TraceList()[7], "5@5");
  host_.hub_dialog = [](CConfigManageDlg& dialog) {
    dialog.OnInitDialog();
    // The type and the flag are chosen before OnReset, which is the step that stores them.
    dialog.OnSelectConfigType(4);
    dialog.OnResetOnCloseClicked(true);
    dialog.OnReset();
    return true;
  };
  Model().OnConfigHub();
  // An empty value and not "(none)": the reset blanks the key and leaves it in the file.
  EXPECT_EQ(Profile(PortDat(), "HubName", "PORTTRACE_7"), "");
  EXPECT_EQ(Model().HubManager().TraceList()[7], "");
  // Only the map's own entries are blanked; another key in the same section keeps its value.
  EXPECT_EQ(Profile(PortDat(), "HubName", "Station"), "kept");
  EXPECT_EQ(app_->hub_type, 4u);
  EXPECT_EQ(app_->values.ResetConfigHub, 1);
  EXPECT_EQ(Profile(station_ + "/SETTING.SET", "Config", "ResetConfigHub"), "1");
  EXPECT_TRUE(Model().HubConfigChanged());
}

TEST_F(CommandsTest, TheEndWithResetConfigHubLeavesNoMapBehind) {
  for (const int32_t reset : {0, 1}) {
    SCOPED_TRACE(reset);
    // Opening the file for writing empties it, so both rounds start from the same map whatever the
    // round before left.
    std::ofstream(PortDat()) << "[HubName]\nPORT_3=1-4\nHUB_20=\\\\.\\far\n";
    app_->values.ResetConfigHub = reset;
    Model().HubManager().OpenConfig(PortDat());
    // The flag is read at shutdown: with 1 the entries are blanked in the file and in the
    // manager's list, with 0 both keep 1-4.
    Model().Shutdown(0);
    EXPECT_EQ(Profile(PortDat(), "HubName", "PORT_3"), reset ? "" : "1-4");
    EXPECT_EQ(Profile(PortDat(), "HubName", "HUB_20"), reset ? "" : "\\\\.\\far");
    EXPECT_EQ(Model().HubManager().PortList()[3], reset ? "" : "1-4");
    // The model has been shut down, so the next round must not go on with it and starts from a new
    // one.
    model_.reset();
  }
}

}  // namespace
}  // namespace ostrel_dlg_commands_sim_test
}  // namespace station::ui::testing
