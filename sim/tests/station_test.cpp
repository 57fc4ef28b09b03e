/*
 * Checks station descriptions in memory and on disk: that they survive a save and load, that
 * broken ones are refused with a telling reason, and that generated layouts put hubs and drives on
 * the expected ports. The early tests work on a Station value, either built by hand or filled by
 * MakeStationLayout. The later ones lay a whole station into a temporary folder and then change it
 * by folder path, so what they check is loaded back from the file. Refusals are matched on a
 * fragment of the reason text, so rewording a message can fail a test here. The last test leaves
 * stations aside and power-cycles a single drive that is still open.
 */
#include "sim/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "sim/drive_config.h"
#include "sim/drive_power.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/inquiry_reply.h"
#include "sim/module_image.h"
#include "sim/test_firmware.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using testing::TempFolder;

// A controller with a USB 3.0 hub (two halves) and a nested USB 2.0 hub, drives of both kinds.
Station NestedStation() {
  // Fields are set away from the plain case on purpose, such as a disabled hub, an unplugged drive
  // and an absolute folder, so that a field lost in saving shows up in the comparison.
  Station station;
  station.model = "ZE260PL";
  station.controllers = {{"hc1", 8, true}, {"hc2", 2, false}};
  // The two halves take ports 6 and 2 of an 8-port USB 3.0 root hub: socket 2 has its USB 3.0 lane
  // at 2 + 8 / 2 = 6.
  StationHub usb3 = MakeStationHub("big", "hc1", 6, 4, 0x0300);
  StationHub usb2 = MakeStationHub("big-usb2", "hc1", 2, 4, 0x0200);
  usb2.product_id = usb3.product_id;
  // Peers must name each other and share the product ID and port count; the validation cases break
  // some of these links one at a time.
  usb3.peer = "big-usb2";
  usb2.peer = "big";
  usb3.serial = "01";
  StationHub nested = MakeStationHub("small", "big-usb2", 4, 7);
  nested.enabled = false;
  nested.problem = 29;
  // The order matters to the validation cases, which pick by index: hubs 0, 1 and 2 are big,
  // big-usb2 and small, and drives 0, 1 and 2 are a, b and c.
  station.hubs = {usb3, usb2, nested};
  StationDrive a = MakeStationDrive("big", 1, "drives/a");
  a.serial = "A1";
  StationDrive b = MakeStationDrive("small", 7, "/absolute/b");
  b.plugged = false;
  b.storage = StationStorage::kCdrom;
  StationDrive c = MakeStationDrive("hc2", 2, "c");
  station.drives = {a, b, c};
  return station;
}

TEST(SimStationTest, EveryFieldSurvivesTheFile) {
  TempFolder folder;
  const Station station = NestedStation();
  std::string reason;
  ASSERT_TRUE(CreateStation(folder.path(), station, &reason)) << reason;
  Station loaded;
  ASSERT_TRUE(LoadStation(folder.path(), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded, station);

  // Even an empty station is turned away with the "already holds" reason, so an existing station
  // is not overwritten.
  EXPECT_FALSE(CreateStation(folder.path(), Station{}, &reason));
  EXPECT_NE(reason.find("already holds"), std::string::npos) << reason;
}

// One way to spoil a valid station: breaks changes a fresh copy in place, and reason is a fragment
// that the refusal must contain.
struct BrokenStation {
  const char* name;
  std::function<void(Station&)> breaks;
  const char* reason;
};

TEST(SimStationTest, ValidationNamesWhatIsWrong) {
  // Each case makes one small change to NestedStation. Hubs and controllers share one set of
  // names, which is why calling a hub hc1 counts as a duplicate. Port 5 is refused for drive a
  // because its hub, big, has 4 ports.
  const BrokenStation cases[] = {
      {"name with a dot", [](Station& s) { s.hubs[0].name = "big.1"; }, "is not a letter"},
      {"name twice", [](Station& s) { s.hubs[2].name = "hc1"; }, "given twice"},
      {"unknown parent", [](Station& s) { s.hubs[2].parent = "nowhere"; }, "neither"},
      {"port past the hub", [](Station& s) { s.drives[0].port = 5; }, "which has 4 ports"},
      {"port 0", [](Station& s) { s.hubs[0].port = 0; }, "port 0 of hc1"},
      {"two on one port",
       [](Station& s) {
         // Moves drive c onto port 1 of big, where drive a already sits.
         s.drives[2].hub = "big";
         s.drives[2].port = 1;
       },
       "already takes"},
      {"hub on its own port",
       [](Station& s) {
         // The shortest loop: small becomes its own parent. Port 1 exists on it, so the port
         // number is not what gets refused.
         s.hubs[2].parent = "small";
         s.hubs[2].port = 1;
       },
       "its own ancestor"},
      {"loop of two",
       [](Station& s) {
         // small already hangs on big-usb2, so hanging big-usb2 on small closes a loop that
         // reaches neither controller.
         s.hubs[1].parent = "small";
         s.hubs[1].port = 1;
       },
       "its own ancestor"},
      {"one-sided peer", [](Station& s) { s.hubs[1].peer = ""; }, "must be another hub"},
      {"peers of one speed", [](Station& s) { s.hubs[1].bcd_usb = 0x0310; }, "one USB 2.x"},
      {"peers of other sizes", [](Station& s) { s.hubs[1].ports = 5; }, "same number of ports"},
      {"odd USB 3.0 root hub", [](Station& s) { s.controllers[0].ports = 7; }, "even number"},
      {"no ports", [](Station& s) { s.hubs[2].ports = 0; }, "needs 1 to 127 ports"},
      {"drive without folder", [](Station& s) { s.drives[1].folder = ""; }, "no drive folder"},
      {"serial with a blank", [](Station& s) { s.drives[0].serial = "A 1"; }, "letters and digits"},
  };
  // The untouched station has to pass first; otherwise the refusals below could come from the
  // fixture and not from the change under test.
  ASSERT_TRUE(ValidateStation(NestedStation(), nullptr));
  for (const BrokenStation& broken : cases) {
    Station station = NestedStation();
    broken.breaks(station);
    std::string reason;
    EXPECT_FALSE(ValidateStation(station, &reason)) << broken.name;
    EXPECT_NE(reason.find(broken.reason), std::string::npos) << broken.name << ": " << reason;
  }
}

TEST(SimStationTest, HandWrittenFileErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"[controller.hc1]\nports = 4\nspeed = fast\n", "line 3: unknown key \"speed\""},
      {"[controller.hc1]\nports = four\n", "line 2: bad value \"four\""},
      {"[controller.hc1]\n[drive.hc1]\nfolder = a\n", "line 2: a drive section is"},
      {"[controller.hc1]\n[drive.hc1.1]\nstorage = tape\n", "line 3: bad value \"tape\""},
      {"[controller.hc1]\n[printer.x]\n", "line 2: unexpected section [printer.x]"},
      {"[hub.h]\nparent = hc9\n", "neither a controller nor a hub"},
      {"", "station.ini is empty"},
      {"; no station here\n", "station.ini is empty"},
      {"[controller.hc1]\nports = 4", "ends in the middle of line 2"},
  };
  for (const auto& [text, expected] : cases) {
    TempFolder folder;
    // The text is written directly and not through CreateStation, so the folder has to be there
    // before the file.
    std::filesystem::create_directories(folder.path());
    testing::WriteFile(folder.File("station.ini"), text);
    Station station;
    std::string reason;
    EXPECT_FALSE(LoadStation(folder.path(), &station, &reason)) << text;
    EXPECT_NE(reason.find(expected), std::string::npos) << reason;
  }
}

TEST(SimStationTest, LayoutPlacesDrivesHubByHubAndPortByPort) {
  Station station;
  std::string reason;
  // The layout values are hubs, ports per hub, drives, model and whether it is USB 3.0. Here 4
  // hubs of 4 ports hold exactly 16 drives.
  ASSERT_TRUE(MakeStationLayout({4, 4, 16, "ZE260", false}, &station, &reason)) << reason;
  ASSERT_EQ(station.controllers, (std::vector<StationController>{{"hc1", 4, false}}));
  ASSERT_EQ(station.hubs.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(station.hubs[i].name, "hub" + std::to_string(i + 1));
    EXPECT_EQ(station.hubs[i].parent, "hc1");
    EXPECT_EQ(station.hubs[i].port, i + 1);
    EXPECT_EQ(station.hubs[i].bcd_usb, 0x0200);
  }
  ASSERT_EQ(station.drives.size(), 16u);
  EXPECT_EQ(station.drives[0].hub, "hub1");
  EXPECT_EQ(station.drives[0].port, 1u);
  EXPECT_EQ(station.drives[0].folder, "drives/drive01");
  EXPECT_EQ(station.drives[0].serial, "SIMD0001");
  // Counting from 0, drive i goes to hub i / 4 + 1, port i % 4 + 1. Drive 6 gives hub 2, port 3,
  // and drive 15 gives hub 4, port 4.
  EXPECT_EQ(station.drives[6].hub, "hub2");
  EXPECT_EQ(station.drives[6].port, 3u);
  EXPECT_EQ(station.drives[15].hub, "hub4");
  EXPECT_EQ(station.drives[15].port, 4u);
}

TEST(SimStationTest, Usb3LayoutGivesEachHubTwoHalvesOnBothLanesOfItsSocket) {
  Station station;
  std::string reason;
  ASSERT_TRUE(MakeStationLayout({2, 4, 5, "ZE260", true}, &station, &reason)) << reason;
  // Two hubs still get the root hub's four sockets: ports 1-4 and their USB 3.0 lanes 5-8.
  ASSERT_EQ(station.controllers, (std::vector<StationController>{{"hc1", 8, true}}));
  ASSERT_EQ(station.hubs.size(), 4u);
  // Each hub adds its USB 2.0 half first and its USB 3.0 half second, so the list runs hub1-usb2,
  // hub1, hub2-usb2, hub2.
  const StationHub& usb2 = station.hubs[0];
  const StationHub& usb3 = station.hubs[1];
  EXPECT_EQ(usb2.name, "hub1-usb2");
  EXPECT_EQ(usb2.port, 1u);
  EXPECT_EQ(usb2.bcd_usb, 0x0200);
  EXPECT_EQ(usb3.name, "hub1");
  EXPECT_EQ(usb3.port, 5u);
  EXPECT_EQ(usb3.bcd_usb, 0x0300);
  EXPECT_EQ(usb2.peer, "hub1");
  EXPECT_EQ(usb3.peer, "hub1-usb2");
  EXPECT_EQ(usb2.product_id, usb3.product_id);
  // Entry 3 is the USB 3.0 half of the second hub: socket 2 plus the four USB 2.0 ports gives port
  // 6.
  EXPECT_EQ(station.hubs[3].port, 6u);
  // Drives attach to the USB 3.0 half, which carries the plain name. The fifth drive is the first
  // one past hub1's four ports.
  EXPECT_EQ(station.drives[4].hub, "hub2");
  EXPECT_EQ(station.drives[4].port, 1u);
}

TEST(SimStationTest, LayoutRefusesWhatDoesNotFit) {
  // The first case asks for 17 drives on 4 x 4 = 16 ports. The socket limit counts hubs when there
  // are some and drives when there are none, and it holds for USB 2.0 layouts too.
  const std::pair<StationLayout, const char*> cases[] = {
      {{4, 4, 17, "ZE260", false}, "do not fit"},
      {{2, 0, 0, "ZE260", false}, "1 to 127 ports"},
      {{64, 4, 4, "ZE260", true}, "at most 63 sockets"},
      {{0, 4, 64, "ZE260", false}, "at most 63 sockets"},
  };
  for (const auto& [layout, expected] : cases) {
    Station station;
    std::string reason;
    EXPECT_FALSE(MakeStationLayout(layout, &station, &reason)) << expected;
    EXPECT_NE(reason.find(expected), std::string::npos) << reason;
  }
  // Without hubs the drives sit on the root hub, on the USB 3.0 lanes of a USB 3.0 one.
  Station station;
  ASSERT_TRUE(MakeStationLayout({0, 4, 2, "ZE260", true}, &station, nullptr));
  EXPECT_EQ(station.drives[1].hub, "hc1");
  // Socket 2 has its USB 3.0 lane at 2 + 4 = 6, so two drives still get a root hub of four
  // sockets.
  EXPECT_EQ(station.drives[1].port, 6u);
}

TEST(SimStationTest, CreateLayoutMakesADriveFolderPerDrive) {
  TempFolder folder;
  std::string reason;
  ASSERT_TRUE(CreateStationLayout(folder.path(), {1, 4, 3, "ZE380", false}, &reason)) << reason;
  Station station;
  ASSERT_TRUE(LoadStation(folder.path(), &station, &reason)) << reason;
  ASSERT_EQ(station.drives.size(), 3u);
  for (const StationDrive& drive : station.drives) {
    DriveConfig config;
    // Generated drive folders are stored relative to the station folder, so the path has to be
    // joined before the drive's own configuration can be loaded.
    ASSERT_TRUE(LoadDriveConfig(folder.path() + "/" + drive.folder, &config, &reason)) << reason;
    EXPECT_EQ(config.model, "ZE380");
  }
  // The same layout a second time is refused, as the folder already has its station.
  EXPECT_FALSE(CreateStationLayout(folder.path(), {1, 4, 3, "ZE380", false}, &reason));
  EXPECT_NE(reason.find("already holds"), std::string::npos) << reason;
}

// A station of ZE270 drives carries their execute firmware where the station program looks for it,
// as an image the device library reads; other models get none.
TEST(SimStationTest, CreateLayoutLaysTheZe270ExecuteFirmware) {
  TempFolder ze270;
  std::string reason;
  ASSERT_TRUE(CreateStationLayout(ze270.path(), {1, 4, 1, "ZE270", false}, &reason)) << reason;
  for (const char* sub : kStationFirmwareFolders) {
    std::ifstream file(ze270.path() + "/" + sub + kStationFirmwareName, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // could not be opened gives an empty vector, so a missing image surfaces in the read below.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    FirmwareImageLayout layout;
    EXPECT_TRUE(ReadFirmwareImage(bytes, &layout, &reason)) << sub << ": " << reason;
  }
  TempFolder ze260;
  ASSERT_TRUE(CreateStationLayout(ze260.path(), {1, 4, 1, "ZE260", false}, &reason)) << reason;
  EXPECT_FALSE(std::filesystem::exists(ze260.path() + "/bin/bin2/ZE270"));
}

// Every station carries the test firmware of the group page and overlap block tests where the
// station program looks for it, one module image of the test firmware per model.
TEST(SimStationTest, CreateLayoutLaysTheTestFirmware) {
  // Both models are tried because the test firmware, unlike the execute firmware, is not tied to
  // ZE270.
  for (const char* model : {"ZE270", "ZE260"}) {
    SCOPED_TRACE(model);
    TempFolder station;
    std::string reason;
    ASSERT_TRUE(CreateStationLayout(station.path(), {1, 4, 1, model, false}, &reason)) << reason;
    for (const TestFirmwareFile& expected : kTestFirmwareFiles) {
      std::ifstream file(station.path() + "/" + kStationTestFirmwareFolder + expected.name,
                         std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
      ModuleImageInfo info;
      // Fatal on failure, since the version and tags checked next come from the info it fills.
      ASSERT_TRUE(RecogniseModuleImage(bytes, &info, &reason)) << expected.name << ": " << reason;
      EXPECT_EQ(info.version, expected.version) << expected.name;
      EXPECT_NE(std::find(info.tags.begin(), info.tags.end(), "MPSV"), info.tags.end());
    }
  }
}

// Starts each test from two 4-port USB 2.0 hubs and six drives: hub1 is full, hub2 has drives on
// ports 1 and 2 and is free on 3 and 4. The operations under test take the folder path, so Loaded
// reads the file again to see what they saved.
class SimStationPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(CreateStationLayout(folder_.path(), {2, 4, 6, "ZE260", false}, &reason)) << reason;
  }
  Station Loaded() {
    Station station;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(LoadStation(folder_.path(), &station, nullptr));
    return station;
  }
  TempFolder folder_;
};

TEST_F(SimStationPortsTest, UnplugKeepsTheDriveOnItsPortAndPlugBringsItBack) {
  std::string reason;
  std::string drive_folder;
  ASSERT_TRUE(DriveFolderOnPort(folder_.path(), "hub2", 1, &drive_folder, &reason)) << reason;
  // hub1 holds the first four drives, so port 1 of hub2 has the fifth. The stored relative folder
  // comes back absolute and normalized.
  EXPECT_EQ(
      drive_folder,
      (std::filesystem::absolute(folder_.path()) / "drives/drive05").lexically_normal().string());

  ASSERT_TRUE(UnplugDrive(folder_.path(), "hub2", 1, &reason)) << reason;
  const Station after = Loaded();
  const StationDrive* drive = FindStationDrive(after, "hub2", 1);
  ASSERT_NE(drive, nullptr);
  EXPECT_FALSE(drive->plugged);
  EXPECT_FALSE(DriveFolderOnPort(folder_.path(), "hub2", 1, &drive_folder, &reason));
  // The drive is still listed on the port, but a second unplug is refused because it is no longer
  // plugged.
  EXPECT_FALSE(UnplugDrive(folder_.path(), "hub2", 1, &reason));
  EXPECT_NE(reason.find("no drive is plugged"), std::string::npos) << reason;

  // The hub's position in the list names it as well.
  ASSERT_TRUE(PlugDrive(folder_.path(), "2", 1, &reason)) << reason;
  ASSERT_TRUE(DriveFolderOnPort(folder_.path(), "hub2", 1, &drive_folder, &reason)) << reason;
  EXPECT_TRUE(drive_folder.ends_with("drives/drive05"));
  EXPECT_FALSE(PlugDrive(folder_.path(), "hub2", 1, &reason));
  EXPECT_NE(reason.find("already"), std::string::npos) << reason;
}

TEST_F(SimStationPortsTest, PlugIntoAnEmptyPortMakesANewDrive) {
  std::string reason;
  ASSERT_TRUE(PlugDrive(folder_.path(), "hub2", 4, &reason)) << reason;
  const Station after = Loaded();
  const StationDrive* drive = FindStationDrive(after, "hub2", 4);
  ASSERT_NE(drive, nullptr);
  // A drive made by plugging is named after its hub and port, not by continuing the drive01
  // numbering, and takes the same model as the rest of the station.
  EXPECT_EQ(drive->folder, "drives/hub2-4");
  DriveConfig config;
  EXPECT_TRUE(LoadDriveConfig(folder_.path() + "/drives/hub2-4", &config, &reason)) << reason;
  EXPECT_EQ(config.model, "ZE260");
}

TEST_F(SimStationPortsTest, PlugRefusesPortsThatCannotTakeADrive) {
  // The third case is a port that exists but is taken by a hub: in this layout hub1 hangs on port
  // 1 of hc1.
  const std::tuple<const char*, uint32_t, const char*> cases[] = {
      {"hub9", 1, "no hub or controller"},
      {"hub1", 5, "has no port 5"},
      {"hc1", 1, "carries hub hub1"},
  };
  for (const auto& [hub, port, expected] : cases) {
    std::string reason;
    EXPECT_FALSE(PlugDrive(folder_.path(), hub, port, &reason)) << hub;
    EXPECT_NE(reason.find(expected), std::string::npos) << reason;
  }
  // A refused plug must leave no entry behind, so the six original drives remain.
  EXPECT_EQ(Loaded().drives.size(), 6u);
}

TEST_F(SimStationPortsTest, HubsCanBeDisabledButNotRootHubs) {
  std::string reason;
  ASSERT_TRUE(SetHubEnabled(folder_.path(), "hub1", false, &reason)) << reason;
  EXPECT_FALSE(Loaded().hubs[0].enabled);
  // hc1 is a controller, whose root hub cannot be switched off, unlike hub1 above.
  EXPECT_FALSE(SetHubEnabled(folder_.path(), "hc1", false, &reason));
  EXPECT_NE(reason.find("root hub"), std::string::npos) << reason;
}

TEST(SimDrivePowerTest, PowerCycleBringsEveryHandleBackToBootCode) {
  TempFolder folder;
  DriveConfig config;
  config.initial_state = ControllerState::kBooted;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), config, nullptr));
  testing::RefusalRule refusals;
  refusals.Watch(folder.path(), testing::WatchFrom::kFirstCommand);
  // Opened before the power cycle and kept open across it: the same handle must then list the boot
  // code's modules without being reopened.
  std::shared_ptr<Drive> open = Drive::Open(folder.path(), nullptr);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(testing::ListedModules(*open), ModuleListOf(config, ControllerState::kBooted));

  std::string reason;
  ASSERT_TRUE(PowerCycleDrive(folder.path(), &reason)) << reason;
  EXPECT_EQ(testing::ListedModules(*open), ModuleListOf(config, ControllerState::kBootCode));
  // The change must also be in the saved state, not just in what the open handle answers.
  DriveState state;
  ASSERT_TRUE(LoadDriveState(folder.path(), &state, &reason)) << reason;
  EXPECT_EQ(state.controller_state, ControllerState::kBootCode);

  TempFolder empty;
  // A folder that holds no drive makes the power cycle fail.
  EXPECT_FALSE(PowerCycleDrive(empty.path(), &reason));
  refusals.Check();
}

}  // namespace
}  // namespace sim
