// The main dialog's model on a simulated station: the port table and clicks, device changes, the
// setting summary and the Setting button, Start, Stop and Exit.
#include "station/ui/ostrel_dlg_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialog_station.h"
#include "platform/run_lock.h"
#include "sim/drive_config.h"
#include "station/settings/production_setting.h"
#include "station/texts/mp_status_code.h"
#include "station/ui/device_creation.h"
#include "worker_test_support.h"

namespace station::ui::testing {
namespace {

using station::port::CMPDevice;

// The whole run from a new drive: sorting, tables, firmware, format; no copy test.
station::CProductionSetting WholeRun(station::CProductionSetting setting) {
  // The setting comes in by value, so the caller's record stays as it was. It reaches the model
  // only when the result is handed to ReplaceSetting.
  setting.LowLevelFormat = 1;
  setting.SortingOnly = 0;
  setting.Initial_CopyTest = 0;
  return setting;
}

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened gives an empty
// string and no error, so a caller comparing contents needs another check that the file was there.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Adds up the valid flags instead of testing them, so the sum is a count of slots as long as a
// valid slot holds exactly 1.
uint32_t ValidSlots(const station::UsbPortTable& table) {
  uint32_t count = 0;
  for (const station::UsbPortRecord& slot : table) count += slot.valid;
  return count;
}

// ---- Port table and clicks ----------------------------------------------------------------

using PortTableTest = DialogStationTest;

// A table of cases around one that fills: lock 0 with hub type 0 gives a slot for each drive of
// the suite. The other three rows each change one value from it (type 2, lock 1, type 5) and leave
// the table without a valid slot.
TEST_F(PortTableTest, LockHubOrderFillsByRootHub30ElseTheHubType) {
  // The station's hub is learned by type 0 and is no chained hub, no forced hub.
  struct Case {
    int32_t lock;
    uint32_t hub_type;
    uint32_t drives;
  };
  for (const Case& c : {Case{0, 0, kSuiteDrives}, Case{0, 2, 0}, Case{1, 0, 0}, Case{0, 5, 0}}) {
    app_->values.LockHubOrder = c.lock;
    app_->hub_type = c.hub_type;
    // The options are changed first and the hubs are then enumerated again, so that the table of
    // each case is built on a search made under that case's own values and not on the last one's.
    Model().HubManager().Refresh();
    Model().HubManager().FindProductionDevices();
    station::UsbPortTable table;
    Model().FillPortTable(&table);
    EXPECT_EQ(ValidSlots(table), c.drives) << "LockHubOrder " << c.lock << " type " << c.hub_type;
  }
}

// There is no Rescan here, so port index 1 has a drive in the hub map but no device of its own.
// The click then has nothing to start or stop, and the menu shrinks to the one item that needs no
// device.
TEST_F(PortTableTest, AnEmptySlotWithADriveOffersReadIdEvenUnderLockHubOrder) {
  app_->values.LockHubOrder = 1;
  Model().HubManager().Refresh();
  Model().HubManager().FindProductionDevices();
  Model().OnPortButton(1, false, false);
  ASSERT_EQ(host_.menus.size(), 1u);
  EXPECT_EQ(host_.menus[0].resource, kMenuReadIdOnly);
  ASSERT_EQ(host_.menus[0].items.size(), 1u);
  EXPECT_EQ(host_.menus[0].items[0].text, "Read ID");
  EXPECT_EQ(Model().PopupPort(), 1u);
  // A port without a drive opens nothing.
  Model().OnPortButton(3, false, false);
  EXPECT_EQ(host_.menus.size(), 1u);
}

// One device serves all four rows: the test rewrites the options and the device's flash record in
// place, clicks the port again and compares the menu that comes up.
TEST_F(PortTableTest, TheDeviceMenuFollowsVendorIndexTitleAndTheFlash) {
  ExpectCreations(1);
  struct Case {
    int32_t vendor_index;
    const char* title;
    const char* flash_vendor;
    bool empty_id;
    std::vector<std::pair<uint32_t, bool>> items;  // command, enabled
  };
  // Read Info appears in the two rows with vendor index 10 and title 170, and is missing with
  // index 10 and title 270. It is enabled for Micron with an ID and disabled in the row with Intel
  // and an empty ID. Read Parameter is in every row, but enabled only in the two with title 170.
  const Case cases[] = {
      {0,
       "270",
       "Hynix",
       false,
       {{kCommandStart, true},
        {kCommandStop, false},
        {kCommandReadId, true},
        {kCommandReadParameter, false}}},
      {10,
       "170",
       "Micron",
       false,
       {{kCommandStart, true},
        {kCommandStop, false},
        {kCommandReadId, true},
        {kCommandReadInfo, true},
        {kCommandReadParameter, true}}},
      {10,
       "170",
       "Intel",
       true,
       {{kCommandStart, true},
        {kCommandStop, false},
        {kCommandReadId, true},
        {kCommandReadInfo, false},
        {kCommandReadParameter, true}}},
      {10,
       "270",
       "Micron",
       true,
       {{kCommandStart, true},
        {kCommandStop, false},
        {kCommandReadId, true},
        {kCommandReadParameter, false}}},
  };
  Rescan();
  CMPDevice* device = Model().Device(0);
  ASSERT_NE(device, nullptr);
  auto* flash = device->GetFlashInfo();
  // A copy of the text, not a pointer into the record: rows three and four empty flashId, and the
  // ID must still be there for any row that puts it back.
  const std::string id(flash->flashId);
  for (const Case& c : cases) {
    app_->values.VendorIndex = c.vendor_index;
    app_->values.title = c.title;
    // The field is zeroed before the copy because strcpy writes no further than its terminator;
    // the tail of a longer earlier name would otherwise stay behind it.
    std::memset(flash->vendor, 0, sizeof flash->vendor);
    std::strcpy(flash->vendor, c.flash_vendor);
    std::memset(flash->flashId, 0, sizeof flash->flashId);
    if (!c.empty_id) std::strcpy(flash->flashId, id.c_str());
    host_.menus.clear();
    Model().OnPortButton(0, false, false);
    ASSERT_EQ(host_.menus.size(), 1u);
    EXPECT_EQ(host_.menus[0].resource, kMenuDevice);
    // Only command and enabled state are compared row by row. The item texts are checked once
    // after the loop, on the menu the last row left in the host.
    std::vector<std::pair<uint32_t, bool>> items;
    for (const PopupMenuItem& item : host_.menus[0].items) {
      items.emplace_back(item.command, item.enabled);
    }
    EXPECT_EQ(items, c.items) << c.vendor_index << " " << c.title << " " << c.flash_vendor;
  }
  EXPECT_EQ(host_.menus[0].items[0].text, "Start(&A)");
  EXPECT_EQ(host_.menus[0].items[1].text, "Stop");
  // The menu's Stop item has no command: nothing runs, nothing is said.
  host_.messages.clear();
  Model().OnMenuCommand(kCommandStop);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(Model().HasWorker(0));
}

// Shift alone shows the ID map and starts nothing, which the unarmed elapsed timer proves. The
// second click has both keys down and starts the port, so Ctrl goes before Shift.
TEST_F(PortTableTest, ShiftShowsTheMatchedIdMapCtrlStartsThePort) {
  ExpectCreations(1);
  Rescan();
  Model().OnPortButton(0, false, true);
  ASSERT_EQ(host_.port_lists.size(), 1u);
  const std::vector<uint8_t>& map = host_.port_lists[0].second;
  ASSERT_EQ(map.size(), kIdMapBufferSize);
  // Building the string from a plain char pointer stops at the first zero byte, so this checks the
  // ten characters of the ID and also that a terminator follows them in the map.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data())), "ADD7943276");
  EXPECT_EQ(map[kIdMapChannelsByte], 1);
  EXPECT_EQ(map[kIdMapCesByte], 1);
  EXPECT_FALSE(host_.TimerArmed(kTimerElapsed));

  Model().OnPortButton(0, true, true);
  // The worker runs on a thread of its own, so the test takes either sign of a started port: the
  // device's running state or a worker not yet joined.
  EXPECT_TRUE(Model().Device(0)->IsRunning() || Model().HasWorker(0));
  EXPECT_EQ(host_.timers[kTimerElapsed], kElapsedTickMs);
  // StopDevice does not wait for the worker, so the join has to follow; without it the worker
  // could still be using the model and the host when the test ends.
  Model().StopDevice(0);
  RunUntilJoined(0);
}

// ---- Device changes -----------------------------------------------------------------------

using DeviceChangeTest = DialogStationTest;

// Runs the same arrival twice, on a new model each time, which is why two creations per port are
// expected. With FirstRomCode 0 the arrival leaves a rescan in the queue and no device; with 1 the
// device is there when the call returns.
TEST_F(DeviceChangeTest, FirstRomCodeDecidesWhetherAnArrivalCreatesAtOnce) {
  ExpectCreations(2);
  for (int32_t first_rom_code : {0, 1}) {
    model_.reset();
    host_.ClearPosted();
    app_->values.FirstRomCode = first_rom_code;
    Model().OnDeviceArrival();
    const std::vector<DialogEvent> posted = host_.Posted();
    // An arrival that creates at once may post nothing, so the queue is tested for being empty
    // before its first event is looked at.
    const bool rescan = !posted.empty() && posted[0].kind == DialogEvent::Kind::kRescanPorts;
    EXPECT_EQ(rescan, first_rom_code == 0) << first_rom_code;
    EXPECT_EQ(Model().Device(0) != nullptr, first_rom_code == 1) << first_rom_code;
    if (first_rom_code == 0) {
      host_.Pump(Model());  // the rescan creates them
      EXPECT_NE(Model().Device(0), nullptr);
    }
  }
}

// The removal is handled in two steps. The handler only queues a rescan and leaves the device in
// place; the port is cleared when the dialog thread pumps that event.
TEST_F(DeviceChangeTest, ARemovalOnlyPostsTheRescanWhichStopsTheEmptiedPort) {
  ExpectCreations(1);
  Rescan();
  ASSERT_NE(Model().Device(1), nullptr);
  std::string reason;
  // Port 2 counts from one here, while the model counts from zero: the drive pulled is the one
  // behind Device(1).
  ASSERT_TRUE(sim::UnplugDrive(station_, "1", 2, &reason)) << reason;
  host_.ClearPosted();
  Model().OnDeviceRemoval();
  const std::vector<DialogEvent> posted = host_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].kind, DialogEvent::Kind::kRescanPorts);
  EXPECT_NE(Model().Device(1), nullptr);
  host_.Pump(Model());
  EXPECT_EQ(Model().Device(1), nullptr);
  EXPECT_EQ(Model().Slot(1).device, nullptr);
  EXPECT_EQ(Model().Display(1).status_text, "");
  EXPECT_FALSE(Model().Display(1).button_enabled);
  EXPECT_NE(Model().Device(0), nullptr);
}

// Two creations are expected for ports 0 and 1, one by the first scan and one by the rescan after
// Scan dropped them. Port 2 gets one, because a device marked running is passed over both times.
TEST_F(DeviceChangeTest, ScanStopsEveryDeviceNotRunningThenRescans) {
  ExpectCreations(0, 2);
  ExpectCreations(1, 2);
  ExpectCreations(2, 1);  // running: kept
  Rescan();
  CMPDevice* busy = Model().Device(2);
  ASSERT_NE(busy, nullptr);
  busy->SetRunning();  // as if its worker ran: Scan leaves it
  host_.ClearPosted();
  Model().OnScan();
  EXPECT_EQ(Model().Device(0), nullptr);
  EXPECT_EQ(Model().Device(1), nullptr);
  // Comparing the pointer, not just testing for null, shows that the device was left alone and not
  // deleted and made again.
  EXPECT_EQ(Model().Device(2), busy);
  const std::vector<DialogEvent> posted = host_.Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().kind, DialogEvent::Kind::kRescanPorts);
  host_.Pump(Model());
  EXPECT_NE(Model().Device(0), nullptr);
  EXPECT_EQ(Model().Device(2), busy);
  // No worker stands behind this running mark, so nothing else will clear it; the test sets the
  // port back to idle itself before the fixture is torn down.
  busy->SetState(station::port::PortState::kIdle);
}

// A rescan goes through the whole port table, so it logs one kill and one set for each port, with
// or without a drive. A detect time of 0 seconds is raised to 1000 ms, while 3 seconds gives 3000
// ms, so the floor does not touch larger values.
TEST_F(DeviceChangeTest, AutoMPKillsAndRearmsTimer107AroundEachCreationWithAFloor) {
  ExpectCreations(1);
  app_->values.AutoMP = 1;
  app_->values.AutoMPDetectSec = 0;
  Rescan();
  std::vector<std::string> expected;
  for (uint32_t port = 0; port < kPortCount; ++port) {
    expected.push_back("kill 107");
    expected.push_back("set 107 1000");
  }
  EXPECT_EQ(host_.timer_log, expected);
  host_.timer_log.clear();
  app_->values.AutoMPDetectSec = 3;
  app_->values.FirstRomCode = 1;
  Model().OnDeviceArrival();
  ASSERT_GE(host_.timer_log.size(), 2u);
  EXPECT_EQ(host_.timer_log[0], "kill 107");
  EXPECT_EQ(host_.timer_log[1], "set 107 3000");
  EXPECT_EQ(host_.timer_log.size(), 2 * kSuiteDrives);  // only the ports with a drive
}

// Port 0 is created twice, by the rescan and by the forced call while idle. The unforced call on
// it and the forced call on the running port 1 both return 1 as well, though they create nothing:
// 1 does not mean that a new device was made.
TEST_F(DeviceChangeTest, ASecondArrivalKeepsTheDeviceForceRecreatesOnlyAnIdleOne) {
  ExpectCreations(0, 2);
  ExpectCreations(1, 1);
  ExpectCreations(2, 1);
  Rescan();
  station::UsbPortTable table;
  Model().FillPortTable(&table);
  CMPDevice* first = Model().Device(0);
  EXPECT_EQ(Model().CreateDevice(0, &table[0], false), 1);
  EXPECT_EQ(Model().Device(0), first);
  Model().Device(1)->SetRunning();
  EXPECT_EQ(Model().CreateDevice(1, &table[1], true), 1);  // a running device stays
  Model().Device(1)->SetState(station::port::PortState::kIdle);
  EXPECT_EQ(Model().CreateDevice(0, &table[0], true), 1);  // the second capacity read
  // Checked for null only: a new device may be given the address the old one had, so comparing
  // pointers would prove nothing. The expected creation count tells that it was made again.
  EXPECT_NE(Model().Device(0), nullptr);
  // Index 16 is outside the port table and a null port record names no drive; both calls return 0.
  EXPECT_EQ(Model().CreateDevice(16, &table[0], true), 0);
  EXPECT_EQ(Model().CreateDevice(0, nullptr, true), 0);
}

// Three creations are expected on port 0: one by the rescan and one forced for each of the two
// button states. A port without a known flash still gets a device, marked unsupported, and the
// forced call may change its text and colour but not its button.
TEST_F(DeviceChangeTest, AForcedRecreationWithoutFlashLeavesThePortButtonAsItWas) {
  std::string reason;
  ASSERT_TRUE(sim::UpdateDriveConfig(
      DriveFolder(0),
      [](sim::DriveConfig& config, std::string*) {
        config.flash.chip_id.clear();
        return true;
      },
      &reason))
      << reason;
  ExpectCreations(0, 3);
  ExpectCreations(1, 1);
  ExpectCreations(2, 1);
  Rescan();
  ASSERT_NE(Model().Device(0), nullptr);
  EXPECT_TRUE(Model().Device(0)->IsUnsupported());
  EXPECT_TRUE(Model().Display(0).button_enabled);  // not forced: enabled
  station::UsbPortTable table;
  Model().FillPortTable(&table);
  for (const bool before : {false, true}) {
    {
      PortSlot& slot = Model().Slot(0);
      // The guard's block ends before CreateDevice is called, because that call writes to the same
      // slot's display and a std::mutex cannot be taken twice by one thread.
      const std::lock_guard<std::mutex> held(slot.lock);
      slot.display.button_enabled = before;
    }
    EXPECT_EQ(Model().CreateDevice(0, &table[0], true), 1);
    ASSERT_NE(Model().Device(0), nullptr);
    EXPECT_TRUE(Model().Device(0)->IsUnsupported());
    const PortDisplay shown = Model().Display(0);
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // out the ID text that follows it.
    EXPECT_EQ(shown.status_text.rfind("Flash Not Support (ID:", 0), 0u) << shown.status_text;
    EXPECT_EQ(shown.status_text_colour, kColourRed);
    EXPECT_EQ(shown.button_enabled, before);
  }
}

// The watch reports from outside the dialog thread, so the test waits for each event with a limit.
// The removal is awaited before the drive goes back in; otherwise a quick unplug and plug might
// not be seen as two changes.
TEST_F(DeviceChangeTest, TheTopologyWatchPostsRemovalsAndArrivals) {
  ASSERT_TRUE(Model().StartTopologyWatch());
  std::string reason;
  ASSERT_TRUE(sim::UnplugDrive(station_, "1", 2, &reason)) << reason;
  EXPECT_TRUE(host_.WaitPosted(DialogEvent::Kind::kDeviceRemoval, 0, 10000));
  ASSERT_TRUE(sim::PlugDrive(station_, "1", 2, &reason)) << reason;
  EXPECT_TRUE(host_.WaitPosted(DialogEvent::Kind::kDeviceArrival, 0, 10000));
  Model().StopTopologyWatch();
  // Nothing of the watch's own: the dialog thread does the work.
  EXPECT_EQ(Model().Device(1), nullptr);
}

// ---- Setting summary and the Setting button -----------------------------------------------

using SettingTest = DialogStationTest;

// Set-up tells each missing file in a box of its own and completes in every case: the summary
// is filled and the ports can be scanned.
TEST_F(SettingTest, SetUpTellsEachMissingFileAndCompletes) {
  // The last row removes all three files and so also fixes the order of the boxes: flash database,
  // part number index, setting.
  struct Case {
    std::vector<std::string> removed;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"FlashDatabase.ini"}, {"Ostrel: Can't find DataBase ini file"}},
      {{"PNIndex.ini"}, {"Ostrel: Can't find PNIndex ini file"}},
      {{"setting_file/setting.dat"}, {"KWY Error: Lost setting.set."}},
      {{"FlashDatabase.ini", "PNIndex.ini", "setting_file/setting.dat"},
       {"Ostrel: Can't find DataBase ini file", "Ostrel: Can't find PNIndex ini file",
        "KWY Error: Lost setting.set."}},
  };
  for (const Case& c : cases) {
    const std::string folder = NewFolder();
    // Each case works on its own copy of the station, so a file removed for one row is still there
    // for the next and for the fixture's own model.
    fs::copy(station_, folder, fs::copy_options::recursive);
    for (const std::string& name : c.removed) fs::remove(folder + "/" + name);
    const platform::ScopedProgramFolder program(folder);
    FakeApplication app(folder);
    FakeHost host;
    // The model is built on the application and the host and is declared after them, so it is
    // destroyed before either of them.
    COstrelDlgModel model(app, host);
    model.OnInitDialog();
    EXPECT_EQ(host.messages, c.messages) << ::testing::PrintToString(c.removed);
    EXPECT_EQ(model.Summary().format_mode.empty(), false);
    model.Shutdown(1000);
  }
}

// Both rows use a threshold of 7. With RealECC 0 the summary shows one more, 8 bits; with RealECC
// 1 it shows the threshold as it is, 7 bits.
TEST_F(SettingTest, TheSummaryShowsEccFormatModeAndTheCaption) {
  struct Case {
    int32_t ecc;
    const char* real_ecc;
    int32_t low_level;
    const char* ecc_text;
    const char* format_text;
  };
  for (const Case& c : {Case{7, "0", 0, "8 bits", "High Level Format"},
                        Case{7, "1", 1, "7 bits", "Low Level Format"}}) {
    SetConfigKey(station_, "RealECC", c.real_ecc);
    station::CProductionSetting setting = Model().Setting();
    setting.ECCThreshold = c.ecc;
    setting.LowLevelFormat = c.low_level;
    Model().ReplaceSetting(setting);
    Model().UpdateSettingSummary();
    EXPECT_EQ(Model().Summary().ecc, c.ecc_text);
    EXPECT_EQ(Model().Summary().format_mode, c.format_text);
  }
  EXPECT_EQ(Model().Summary().caption,
            "Kestrova 270 Ostrel V1.0.1.14 (2015/01/23)   PV 1.0  setting.dat");
  EXPECT_FALSE(Model().Summary().m_and_h_visible);
  EXPECT_FALSE(Model().Summary().exe_disable_visible);
}

// Index 21 opens the editor at level 1 with no password box. Index 0 asks first: a refused
// password opens no editor, an accepted one opens it at level 2.
TEST_F(SettingTest, VendorIndex21EditsWithoutPasswordOthersOnlyAfterIt) {
  struct Case {
    int32_t vendor_index;
    bool password_ok;
    int password_dialogs;
    std::vector<int32_t> editor_levels;
    bool saved;
  };
  const Case cases[] = {
      {21, false, 0, {1}, true}, {0, false, 1, {}, false}, {0, true, 1, {2}, true}};
  // Each case edits to a new number, so a value kept from an earlier case cannot pass for a saved
  // one. Case one saves 101 and shows 102 bits, case two offers 102 and the setting stays at 101,
  // case three saves 103 and shows 104 bits.
  int32_t level = 100;
  for (const Case& c : cases) {
    host_.password_dialogs = 0;
    host_.editor_levels.clear();
    host_.password_ok = c.password_ok;
    host_.edited = Model().Setting();
    host_.edited.ECCThreshold = ++level;
    app_->values.VendorIndex = c.vendor_index;
    Model().OnSetting();
    EXPECT_EQ(host_.password_dialogs, c.password_dialogs) << c.vendor_index;
    EXPECT_EQ(host_.editor_levels, c.editor_levels) << c.vendor_index;
    EXPECT_EQ(Model().Setting().ECCThreshold == level, c.saved) << c.vendor_index;
    EXPECT_EQ(Model().Summary().ecc == std::to_string(level + 1) + " bits", c.saved);
  }
}

// The record the editor gives back is older than the counter. Writing its 0000000100 over the
// 0000000104 reached meanwhile would hand out 100 to 103 a second time, so the commit takes the
// edited threshold and keeps the model's counter.
TEST_F(SettingTest, TheEditorsCommitKeepsTheCounterTheWorkersAdvanced) {
  app_->values.VendorIndex = 21;
  Model().SetSerialCounter("0000000100");
  host_.edited = Model().Setting();
  host_.edited.serialNumber = "0000000100";
  host_.edited.ECCThreshold = 7;
  // A worker takes serial numbers while the editor is open.
  host_.during_editor = [this] { Model().SetSerialCounter("0000000104"); };
  Model().OnSetting();
  EXPECT_EQ(Model().Setting().ECCThreshold, 7);
  EXPECT_EQ(Model().Setting().serialNumber, "0000000104");
  EXPECT_EQ(Model().SerialCounter(), "0000000104");
}

// ---- Start ---------------------------------------------------------------------------------

using StartTest = DialogStationTest;

// The serial is compared as a number: 1000 is past 999, although as text it sorts before it. The
// answer No leaves no timer and no worker. Yes puts the counter back to SNStart, saves it and
// starts the ports.
TEST_F(StartTest, ASerialPastItsEndAsksFirstNoStartsNothingYesSavesTheStart) {
  ExpectCreations(1);
  station::CProductionSetting setting = Model().Setting();
  setting.SNType = 0;
  setting.serialNumber = "1000";
  setting.SNEnd = "999";
  setting.SNStart = "0000000100";
  Model().ReplaceSetting(setting);
  Rescan();
  host_.answer_yes = false;
  Model().OnStart();
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(host_.questions[0],
            "Hint: serial number is large than setting, do you want to reset serial number?");
  EXPECT_FALSE(host_.TimerArmed(kTimerElapsed));
  EXPECT_FALSE(Model().HasWorker(0));

  host_.answer_yes = true;
  Model().OnStart();
  EXPECT_EQ(host_.questions.size(), 2u);
  EXPECT_TRUE(Model().HasWorker(0));
  // Saved before the first port started: the file and the run settings of every port.
  station::CProductionSetting stored;
  std::string path = app_->setting_path;
  ASSERT_EQ(stored.Load(path), 1);
  EXPECT_EQ(stored.serialNumber, "0000000100");
  for (uint32_t port = 0; port < kSuiteDrives; ++port) {
    EXPECT_EQ(Model().Device(port)->GetRunSettings().serialNumber, "0000000100") << port;
    Model().StopDevice(port);
  }
  // The joins have a loop of their own, so that every port has been told to stop before the first
  // wait begins and the runs can end side by side.
  for (uint32_t port = 0; port < kSuiteDrives; ++port) RunUntilJoined(port);
}

// An editor changing the dialog's setting record in place reaches no port: a start takes the
// snapshot last replaced whole.
TEST_F(StartTest, APortStartsFromTheSnapshotNotTheRecordAnEditorChanges) {
  // Port 0 starts after the record was changed but not replaced, and must show the old SNStart.
  // Port 1 starts after the replacement and must show 0000004242.
  ExpectCreations(1);
  Rescan();
  Model().ReplaceSetting(WholeRun(Model().Setting()));
  station::CProductionSetting& record = Model().Setting();
  const std::string replaced = record.SNStart;
  record.SNStart = "0000004242";
  Model().StartDevice(0);
  EXPECT_EQ(Model().Device(0)->GetRunSettings().SNStart, replaced);
  // The record is a reference to the model's own setting, the very object being replaced, so a
  // separate copy is passed in.
  Model().ReplaceSetting(station::CProductionSetting(record));
  Model().StartDevice(1);
  EXPECT_EQ(Model().Device(1)->GetRunSettings().SNStart, "0000004242");
  for (uint32_t port : {0u, 1u}) Model().StopDevice(port);
  for (uint32_t port : {0u, 1u}) RunUntilJoined(port);
}

// In this mode Start runs nothing itself: it clears the idle ports, leaves the running one
// untouched and hands over to timer 105. Device 1 only bears the running mark, so HasWorker stays
// false for it.
TEST_F(StartTest, AutoDetectModeDisablesButtonsDropsIdleDevicesAndArms105) {
  ExpectCreations(1);
  app_->values.AutoDetect = 1;
  Rescan();
  CMPDevice* running = Model().Device(1);
  running->SetRunning();
  Model().OnStart();
  EXPECT_EQ(host_.buttons,
            (std::map<uint32_t, bool>{
                {kButtonStart, false}, {kButtonScan, false}, {kButtonSetting, false}}));
  EXPECT_EQ(Model().Device(0), nullptr);
  EXPECT_EQ(Model().Device(1), running);
  EXPECT_EQ(Model().Device(2), nullptr);
  EXPECT_EQ(host_.timers[kTimerAutoDetect], 1000u);
  EXPECT_FALSE(Model().HasWorker(1));
  running->SetState(station::port::PortState::kIdle);
}

// Port 1 is deselected and port 2 is marked unsupported, which leaves port 0 to start. The single
// sleep of 2000 ms on the dialog thread shows that the skipped ports cost no waiting time.
TEST_F(StartTest, AutoMPWaitsPerStartedPortAndSkipsPortsNotReady) {
  ExpectCreations(1);
  app_->values.AutoMP = 1;
  Rescan();
  Model().Device(1)->SetHandlerSelected(0);
  Model().Device(2)->MarkUnsupported();
  Model().OnStart();
  EXPECT_EQ(clock_.DialogSleeps(), std::vector<uint32_t>{2000});
  EXPECT_TRUE(Model().HasWorker(0));
  EXPECT_FALSE(Model().HasWorker(1));
  EXPECT_FALSE(Model().HasWorker(2));
  Model().StopDevice(0);
  RunUntilJoined(0);
}

// Two choices meet in the file name. Inquiry bytes 0xD0 and 0xD5 lead to the files ending in d,
// 0x90 and 0x50 to those ending in b; capacity option 1 picks full and 0 picks comp.
TEST_F(StartTest, TheRegisterFilePairFollowsTheInquiryAndCapacityOption) {
  ExpectCreations(4);
  struct Case {
    uint8_t first_id_byte;
    int32_t capacity_option;
    const char* file;
  };
  const Case cases[] = {{0xD0, 1, "register/ze270_full_d.bin"},
                        {0xD5, 0, "register/ze270_comp_d.bin"},
                        {0x90, 1, "register/ze270_full_b.bin"},
                        {0x50, 0, "register/ze270_comp_b.bin"}};
  for (const Case& c : cases) {
    std::string reason;
    ASSERT_TRUE(sim::UpdateDriveConfig(
        DriveFolder(0),
        [&](sim::DriveConfig& config, std::string*) {
          config.id[0] = c.first_id_byte;
          return true;
        },
        &reason))
        << reason;
    // The drive has just been given another ID byte, so the model is dropped and the ports scanned
    // anew; a device created before the change would have been set up on the old one.
    model_.reset();
    station::CProductionSetting setting = Model().Setting();
    setting.CapacityOption = c.capacity_option;
    Model().ReplaceSetting(setting);
    Rescan();
    Model().StartDevice(0);
    // Must stop the case here: when the register file cannot be read the port gets no worker, and
    // the comparison below would say little about the choice of file.
    ASSERT_TRUE(Model().HasWorker(0)) << c.file;
    const std::string bytes = ReadFile(station_ + "/" + c.file);
    const std::vector<uint8_t>& loaded = Model().Device(0)->control_registers();
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), bytes) << c.file;
    Model().StopDevice(0);
    RunUntilJoined(0);
  }
}

// The ID byte 0xD0 makes port 0 ask for the file that is removed here. Port 1 keeps its own ID and
// another file, so it still starts. The failure is shown on the port and is not passed on to the
// others.
TEST_F(StartTest, AMissingRegisterFileFailsThatPortOnly) {
  ExpectCreations(1);
  std::string reason;
  ASSERT_TRUE(sim::UpdateDriveConfig(
      DriveFolder(0),
      [](sim::DriveConfig& config, std::string*) {
        config.id[0] = 0xD0;
        return true;
      },
      &reason))
      << reason;
  fs::remove(station_ + "/register/ze270_comp_d.bin");
  Rescan();
  Model().StartDevice(0);
  Model().StartDevice(1);
  EXPECT_FALSE(Model().HasWorker(0));
  EXPECT_EQ(Model().Display(0).status_text, "Register file read fail !");
  EXPECT_EQ(Model().Display(0).status_text_colour, kColourRed);
  EXPECT_TRUE(Model().HasWorker(1));
  EXPECT_NE(Model().Display(1).status_text, "Register file read fail !");
  Model().StopDevice(1);
  RunUntilJoined(1);
}

// The record takes 256 bytes at offset 256 of the exchange buffer: encryption text at 0, version
// at 32, date at 48, the format flag at 128, PV at 144, firmware name at 176 and start time at
// 208.
TEST_F(StartTest, TheRunInformationHoldsTheStationTheStartAndThePortsOwnFirmware) {
  ExpectCreations(1);
  const char encryption[] = "ENCRYPTION-TEXT-OF-THE-STATION-X";  // 32 characters, no NUL kept
  std::memcpy(app_->version_record.bytes, encryption, 32);
  app_->values.PV = "PV 1.0";
  Rescan();
  station::CProductionSetting setting = Model().Setting();
  setting.LowLevelFormat = 1;
  Model().ReplaceSetting(setting);
  const std::string firmware = Model().Creation(0).firmware_file_name;
  ASSERT_FALSE(firmware.empty());
  Model().StartDevice(0);
  ASSERT_TRUE(Model().HasWorker(0));
  const uint8_t* info = Model().Device(0)->exchange_buffer().getuBuffer() + 256;
  std::vector<uint8_t> expected(256, 0);
  std::memcpy(expected.data(), encryption, 32);
  std::memcpy(expected.data() + 32, "1.0.1.14", 8);
  std::memcpy(expected.data() + 48, "2015/01/23", 10);
  expected[128] = 1;
  std::memcpy(expected.data() + 144, "PV 1.0", 6);
  // The name field runs from 176 to 207, up to where the time begins, so a longer name is cut at
  // 32 bytes and a name of full length has no terminator.
  std::memcpy(expected.data() + 176, firmware.data(), std::min<size_t>(firmware.size(), 32));
  std::memcpy(expected.data() + 208, "2024/05/06-07:08", 16);
  // All 256 bytes are compared, the gaps too, so anything left in the buffer from earlier use
  // shows up as a non-zero byte. The assert stops at the first difference and names its offset.
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(info[i], expected[i]) << "byte " << i;
  }
  Model().StopDevice(0);
  RunUntilJoined(0);
}

// ---- Stop during a run ---------------------------------------------------------------------

// Holds the port's worker inside the status call that first shows `label` until released.
class WorkerHold {
 public:
  // The host's hook keeps a pointer to this object, so the hold must stay alive and in place until
  // the hook is replaced or cleared. Setting it also displaces a hook installed before.
  WorkerHold(FakeHost& host, COstrelDlgModel& model, uint32_t port, std::string label)
      : model_(model), port_(port), label_(std::move(label)) {
    host.on_post = [this](const DialogEvent& event) { OnPost(event); };
  }
  // False when the worker ended without showing the label.
  bool WaitReached(FakeHost& host) {
    // OnPost wakes this wait as soon as the label shows. The 50 ms limit is for the other outcome:
    // a worker that ends without the label signals nothing here, so the host's queue is looked at
    // between waits.
    std::unique_lock<std::mutex> held(lock_);
    while (!reached_) {
      wake_.wait_for(held, std::chrono::milliseconds(50));
      if (!reached_ && host.WaitPosted(DialogEvent::Kind::kWorkerEnded, port_, 0)) return false;
    }
    return true;
  }
  // The flag stays set, so a release that comes before the label is reached is not lost: the
  // worker finds the condition already true and passes straight through.
  void Release() {
    {
      const std::lock_guard<std::mutex> held(lock_);
      released_ = true;
    }
    wake_.notify_all();
  }

 private:
  // Runs on the thread that posts, so blocking here stops the worker in the middle of its status
  // call. Posts of other kinds, of other ports or from the dialog thread return at once.
  void OnPost(const DialogEvent& event) {
    if (event.kind != DialogEvent::Kind::kPortChanged || event.port != port_) return;
    if (std::this_thread::get_id() == dialog_thread_) return;
    {
      PortSlot& slot = model_.Slot(port_);
      // The slot's lock is given back before the worker is put to sleep below. Kept, it would
      // block the dialog thread as soon as a test reads or stops the held port.
      const std::lock_guard<std::mutex> held(slot.lock);
      if (slot.step_text.find(label_) == std::string::npos) return;
    }
    std::unique_lock<std::mutex> held(lock_);
    // One hold serves for one stop: a later status with the same label passes through.
    if (reached_) return;
    reached_ = true;
    wake_.notify_all();
    // Waiting gives up lock_, which both WaitReached and Release need while the worker is asleep
    // here.
    wake_.wait(held, [&] { return released_; });
  }

  COstrelDlgModel& model_;
  uint32_t port_;
  std::string label_;
  // Taken when the hold is built, so it has to be built on the thread that plays the dialog. If
  // that thread's own posts were held, nobody would be left to call Release.
  std::thread::id dialog_thread_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable wake_;
  bool reached_ = false;
  bool released_ = false;
};

// A start hands the device the run card and the station address and marks the port started on
// the clock: start time now, elapsed and run counter 0, no bad-block text.
TEST_F(StartTest, AStartHandsTheRunCardAndStationAddressAndMarksTheStartTime) {
  ExpectCreations(1);
  Rescan();
  Model().ReplaceSetting(WholeRun(Model().Setting()));
  Model().SetRunCard("RUNCARD-7");
  {
    PortSlot& slot = Model().Slot(0);
    const std::lock_guard<std::mutex> held(slot.lock);
    // Values a fresh port would not have, so the zeros and the empty text expected later prove
    // that the start reset them.
    slot.progress.elapsed = 99;
    slot.progress.run_counter = 5;
    slot.progress.bad_block_text = ",Bad Blks:CH0 1/4096,";
  }
  clock_.SleepMs(7000);  // the dialog thread's time is not 0
  WorkerHold hold(host_, Model(), 0, "Pre-Format");
  // The marks are read as the start posts the port's change, before the worker exists: the
  // worker's own start report marks the time again on its own thread's clock.
  std::optional<PortProgressRecord> marked;
  const std::thread::id dialog_thread = std::this_thread::get_id();
  // Wraps the hook the hold has just installed: the old one is copied into the lambda before the
  // assignment and called at its end. Without that call the worker would run on and WaitReached
  // would not see the label.
  host_.on_post = [&, worker_hold = host_.on_post](const DialogEvent& event) {
    // The thread is tested first, so the worker gets no further in this condition and does not
    // touch marked, which has no lock. The test for an empty marked keeps the first record and
    // ignores later changes.
    if (std::this_thread::get_id() == dialog_thread && !marked &&
        event.kind == DialogEvent::Kind::kPortChanged && event.port == 0) {
      PortSlot& slot = Model().Slot(0);
      const std::lock_guard<std::mutex> held(slot.lock);
      marked = slot.progress;
    }
    worker_hold(event);
  };
  const int64_t now = static_cast<int64_t>(platform::TickCountMs() / 1000);
  Model().StartDevice(0);
  // Can be checked directly after the call, because the port's change is posted on this same
  // thread before StartDevice returns.
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->start_time, now);
  EXPECT_EQ(marked->elapsed, 0);
  EXPECT_EQ(marked->run_counter, 0u);
  EXPECT_EQ(marked->bad_block_text, "");
  ASSERT_TRUE(hold.WaitReached(host_));
  EXPECT_EQ(Model().Device(0)->GetRunCard(), "RUNCARD-7");
  EXPECT_EQ(Model().Device(0)->adapter_address(), "00-11-22-33-44-55");
  Model().StopDevice(0);
  hold.Release();
  host_.on_post = nullptr;
  RunUntilJoined(0);
}

class StopTest : public DialogStationTest {
 protected:
  // Scans, starts port 1 on a whole run and holds its worker once it shows `label`.
  std::unique_ptr<WorkerHold> StartHeld(const char* label) {
    // The order matters: the scan creates the device, the setting is replaced because a start
    // takes the last replaced snapshot, and the hold is hooked in before the start, since the
    // label might otherwise go by unseen.
    Rescan();
    Model().ReplaceSetting(WholeRun(Model().Setting()));
    // Held by pointer because the hook has stored the object's address, which must stay the same
    // when the hold is returned to the test.
    auto hold = std::make_unique<WorkerHold>(host_, Model(), 0, label);
    Model().StartDevice(0);
    return hold;
  }
};

// Follows a stopped port through its stages: cleared at once but parked, deaf to late messages,
// failed when its worker ends, and created anew once the dialog thread has joined that worker.
TEST_F(StopTest, AStoppedRunClearsAtOnceAndItsDeviceLivesUntilTheWorkerIsJoined) {
  // Port 1's drive: created by each case's scan and again after each join, but once booted by
  // the run stopped during the format, when it answers READ CAPACITY.
  ExpectCreations(0, 5);
  // Ports 1 and 2 are created once in each of the three cases, as the rescan after the join finds
  // their devices still there. Port 0 is created twice per case, which makes 6, less the one named
  // above: 5.
  ExpectCreations(1, 3);
  ExpectCreations(2, 3);
  struct Case {
    const char* label;
    const char* stuck_fault;  // armed while the worker is held, empty for none
  };
  // The first two cases stop the run at different steps; the third makes the drive answer busy, so
  // the worker has to notice the stop while its commands get nowhere.
  for (const Case& c : {Case{"Pre-Format", ""}, Case{"Format", ""}, Case{"Pre-Format", "*=busy"}}) {
    model_.reset();
    host_.ClearPosted();
    const std::unique_ptr<WorkerHold> hold = StartHeld(c.label);
    ASSERT_TRUE(hold->WaitReached(host_)) << c.label;
    // The model gives up its pointer on the stop, so the test keeps one. It is good until the Pump
    // below joins the worker and deletes the device.
    CMPDevice* device = Model().Device(0);
    if (*c.stuck_fault != '\0') station::port::testing::ArmFault(DriveFolder(0), c.stuck_fault);
    Model().StopDevice(0);
    EXPECT_EQ(Model().Device(0), nullptr) << c.label;
    EXPECT_EQ(Model().Slot(0).device, nullptr);
    EXPECT_EQ(Model().Display(0).status_text, "");
    EXPECT_FALSE(Model().Display(0).button_enabled);
    EXPECT_TRUE(Model().IsParked(0));
    EXPECT_TRUE(device->IsRunning());  // not freed: the worker still holds it
    // The drive is still there: the rescan meets the parked port and waits for the join.
    Model().OnRescanPorts();
    EXPECT_EQ(Model().Device(0), nullptr);
    // A late message of the stopped device changes nothing and posts nothing.
    const size_t posts = host_.Posted().size();
    const std::string step = Model().Slot(0).step_text;
    const PortDisplay shown = Model().Display(0);
    // Sent with the stopped device's own callback context, as its worker would do. It must be
    // answered with 0 and leave the queue, the display and the step text as they were.
    EXPECT_EQ(
        COstrelDlgModel::OnDeviceMessage(station::texts::MP_STATUS_COPY_TEST, nullptr,
                                         &device->GetPortRecord(), device->GetCallbackContext()),
        0);
    EXPECT_EQ(host_.Posted().size(), posts);
    EXPECT_EQ(Model().Display(0), shown);
    {
      const std::lock_guard<std::mutex> held(Model().Slot(0).lock);
      EXPECT_EQ(Model().Slot(0).step_text, step);
    }
    hold->Release();
    // Waits without handling the event, so the device still exists and can be asked for its
    // result; handling it is what deletes the device.
    ASSERT_TRUE(host_.WaitPosted(DialogEvent::Kind::kWorkerEnded, 0, 60000)) << c.label;
    EXPECT_TRUE(device->IsFailed()) << c.label;
    EXPECT_EQ(Model().Display(0).status_text, "") << c.label;
    host_.Pump(Model());  // joins, deletes, reruns the rescan
    EXPECT_FALSE(Model().IsParked(0));
    ASSERT_NE(Model().Device(0), nullptr) << c.label;
    EXPECT_TRUE(Model().Device(0)->IsIdle());
    host_.on_post = nullptr;
    std::string reason;
    // The fault belongs to the drive's folder and not to the model, so a new model alone would not
    // get rid of it.
    ASSERT_TRUE(sim::ClearFaultRules(DriveFolder(0), &reason)) << reason;
  }
}

// Shutdown blocks the calling thread until the worker has ended, so the release has to come from a
// second thread. The limit is large, so that the worker's end and not the limit decides.
TEST_F(StopTest, TheDialogsEndWaitsForAStoppedWorkerAndJoinsIt) {
  ExpectCreations(1);
  const std::unique_ptr<WorkerHold> hold = StartHeld("Pre-Format");
  ASSERT_TRUE(hold->WaitReached(host_));
  Model().StopDevice(0);
  // The worker is let go while the end waits for it: joined, not left running.
  std::thread release([&] { hold->Release(); });
  ::testing::internal::CaptureStderr();
  Model().Shutdown(600000);
  const std::string log = ::testing::internal::GetCapturedStderr();
  release.join();
  EXPECT_EQ(log.find("left running"), std::string::npos) << log;
  EXPECT_FALSE(Model().IsParked(0));
  EXPECT_FALSE(Model().HasWorker(0));
  host_.on_post = nullptr;
}

// A parked port has no device but counts as busy until its worker is joined, since that worker may
// still be sending commands to the drive.
TEST_F(StopTest, AStoppedPortWhoseWorkerStillRunsIsBusyForTheCommands) {
  ExpectCreations(1);
  const std::unique_ptr<WorkerHold> hold = StartHeld("Pre-Format");
  ASSERT_TRUE(hold->WaitReached(host_));
  EXPECT_FALSE(Model().AllPortsIdle());
  Model().StopDevice(0);
  ASSERT_TRUE(Model().IsParked(0));
  EXPECT_FALSE(Model().AllPortsIdle());
  // Nothing reaches the drive its worker still uses, and the hub map stays.
  Model().OnStatusEditClick(0);
  Model().OnMenuCommand(kCommandReadId);
  Model().OnConfigHub();
  // Three commands give two messages, in this order. The port index 0 is shown to the user as port
  // 1.
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"Ostrel: Port 1 is running: stop it first",
                                                      "Warning: There are devices still running"}));
  EXPECT_TRUE(host_.port_lists.empty());
  EXPECT_TRUE(host_.hub_dialog_opened_with.empty());
  hold->Release();
  ASSERT_TRUE(host_.WaitPosted(DialogEvent::Kind::kWorkerEnded, 0, 60000));
  // The worker's end alone does not free the port; it counts as idle once this event has been
  // handled.
  host_.Pump(Model());
  EXPECT_TRUE(Model().AllPortsIdle());
  host_.on_post = nullptr;
}

// The counterpart of the joined end: nobody releases the worker while Shutdown waits, so the limit
// runs out. The model then forgets the port but leaves the device in existence, since a live
// thread still uses it.
TEST_F(StopTest, TheDialogsEndLeavesAStuckWorkerRunningWithEverythingItReaches) {
  ExpectCreations(1);
  const std::unique_ptr<WorkerHold> hold = StartHeld("Pre-Format");
  ASSERT_TRUE(hold->WaitReached(host_));
  CMPDevice* device = Model().Device(0);
  // The end stops the port itself and waits its bound on the clock, the worker still held.
  const uint64_t started = platform::TickCountMs();
  ::testing::internal::CaptureStderr();
  Model().Shutdown(3000);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(platform::TickCountMs() - started, 3000u);
  EXPECT_NE(log.find("port 1: its worker did not end in 3000 ms after the stop; left running"),
            std::string::npos)
      << log;
  EXPECT_FALSE(Model().IsParked(0));
  EXPECT_FALSE(Model().HasWorker(0));
  EXPECT_EQ(Model().Slot(0).device, nullptr);
  // Its device is not freed (the address checker would say so here) and its link still leads
  // to the model: let go, it ends failed at its next poll and posts its end.
  EXPECT_TRUE(device->IsRunning());
  hold->Release();
  // The loose worker still reaches the model and the host through its device, so the test must see
  // its end before it returns and both are destroyed.
  ASSERT_TRUE(host_.WaitPosted(DialogEvent::Kind::kWorkerEnded, 0, 60000));
  EXPECT_TRUE(device->IsFailed());
  host_.on_post = nullptr;
}

TEST_F(StopTest, TheElapsedTickCountsRunningPortsAndStopsOnTheFirstTickAfterTheLast) {
  ExpectCreations(1);
  const std::unique_ptr<WorkerHold> hold = StartHeld("Pre-Format");
  ASSERT_TRUE(hold->WaitReached(host_));
  // Idle devices on ports 2 and 3 do not keep the tick alive; the running port does.
  Model().OnTimer(kTimerElapsed);
  EXPECT_TRUE(host_.TimerArmed(kTimerElapsed));
  // RequestStop on the device, not StopDevice on the model: the device stays on its port, so its
  // failed state can still be read after the worker's end.
  Model().Device(0)->RequestStop();
  hold->Release();
  ASSERT_TRUE(host_.WaitPosted(DialogEvent::Kind::kWorkerEnded, 0, 60000));
  EXPECT_TRUE(Model().Device(0)->IsFailed());
  // The worker has ended but is not yet joined. That does not keep the tick going: it looks for
  // running devices, finds none and kills timer 106.
  Model().OnTimer(kTimerElapsed);
  EXPECT_FALSE(host_.TimerArmed(kTimerElapsed));
  EXPECT_EQ(host_.timer_log.back(), "kill 106");
  host_.on_post = nullptr;
  RunUntilJoined(0);
}

// One production of a drive at a time: a port whose drive another run holds is not started and
// says who holds it while the other ports start; a running port's worker holds its drive until
// it has ended, also once it has been stopped; a drive let go starts.
TEST_F(StopTest, ADriveIsProducedByOneRunAtATime) {
  ExpectCreations(1);
  const std::string pid = std::to_string(getpid());
  // The lock belongs to the returned object and holds the drive of port 1 until it is reset near
  // the end of the test. It is taken in this same process, so the pid shown on the port is the
  // test's own.
  platform::RunLock::Attempt other =
      platform::RunLock::Take(platform::kProductionLockName, DriveFolder(1), "zeproduce");
  ASSERT_EQ(other.outcome, platform::RunLock::Outcome::kHeld) << other.text;
  const std::unique_ptr<WorkerHold> hold = StartHeld("Pre-Format");
  ASSERT_TRUE(hold->WaitReached(host_));
  Model().StartDevice(1);
  EXPECT_FALSE(Model().HasWorker(1));
  EXPECT_EQ(Model().Display(1).status_text,
            "the drive is in use by another run: zeproduce, pid " + pid);
  EXPECT_EQ(Model().Display(1).status_text_colour, kColourRed);
  // A refused start leaves the device idle and not failed, so the same device can be started later
  // without a new scan.
  EXPECT_TRUE(Model().Device(1)->IsIdle());

  // A lock taken by this helper lives as long as the returned attempt. Where the result is not
  // stored, it is given back at the end of that statement, so the probe does not keep the drive
  // itself.
  auto try_drive = [this](uint32_t port) {
    return platform::RunLock::Take(platform::kProductionLockName, DriveFolder(port), "mprun");
  };
  platform::RunLock::Attempt running = try_drive(0);
  EXPECT_EQ(running.outcome, platform::RunLock::Outcome::kInUse);
  EXPECT_EQ(running.text, "ostrel, pid " + pid);
  Model().StopDevice(0);
  ASSERT_TRUE(Model().IsParked(0));
  EXPECT_EQ(try_drive(0).outcome, platform::RunLock::Outcome::kInUse);
  hold->Release();
  ASSERT_TRUE(host_.WaitPosted(DialogEvent::Kind::kWorkerEnded, 0, 60000));
  // The drive is free once the worker has posted its end, before the dialog thread has joined it.
  EXPECT_EQ(try_drive(0).outcome, platform::RunLock::Outcome::kHeld);
  host_.on_post = nullptr;

  other.lock.reset();
  Model().StartDevice(1);
  EXPECT_TRUE(Model().HasWorker(1));
  Model().StopDevice(1);
}

// ---- Exit ----------------------------------------------------------------------------------

using ExitTest = DialogStationTest;

// Three exits in a row: refused with a port running, accepted with a port running, and with none
// running. The first two ask; the third does not, so the count of questions stays at 2.
TEST_F(ExitTest, TheSerialIsWrittenBackFirstAndNoKeepsEveryPortRunning) {
  ExpectCreations(1);
  Rescan();
  station::CProductionSetting setting = Model().Setting();
  setting.serialNumber = "0000000777";
  Model().ReplaceSetting(setting);
  Model().Device(1)->SetRunning();
  host_.answer_yes = false;
  EXPECT_FALSE(Model().OnCancel());
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(host_.questions[0], "Warning: There are devices still running, are you sure to exit?");
  station::CProductionSetting stored;
  std::string path = app_->setting_path;
  // Read after the answer was No, so the stored serial shows that it is written whether or not the
  // dialog closes.
  ASSERT_EQ(stored.Load(path), 1);
  EXPECT_EQ(stored.serialNumber, "0000000777");
  EXPECT_TRUE(Model().Device(1)->IsRunning());
  host_.answer_yes = true;
  EXPECT_TRUE(Model().OnCancel());
  Model().Device(1)->SetState(station::port::PortState::kIdle);
  EXPECT_TRUE(Model().OnCancel());
  EXPECT_EQ(host_.questions.size(), 2u);
}

}  // namespace
}  // namespace station::ui::testing
