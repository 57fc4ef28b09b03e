#include <gtest/gtest.h>

#include <filesystem>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using testing::TempFolder;

DriveConfig UnusualConfig() {
  DriveConfig config;
  config.model = " ZE 260PL ";  // blanks at both ends must survive
  config.vendor = "Kest  ";
  config.id = {0x00, 0x7F, 0x80, 0xFF};
  config.reply_byte_2 = 0xA5;
  config.trailing = "\"quoted\"";
  config.initial_state = ControllerState::kSortingFirmware;
  config.firmware_on_flash = true;
  config.extra_modules = {"SORT", "P.M.", "ZEFE"};
  config.nftl_version = {9, 8, 7, 6};
  config.flash = FlashGeometry{2, 4, 2, 1, 4096, 384, 18336, 2208};
  config.trace = true;
  config.faults = {FaultRule{"INQU", 0, FaultEffect::kOsError, 31, 2, 3},
                   FaultRule{"*", std::nullopt, FaultEffect::kNoAnswer, 121, 0, 0}};
  return config;
}

TEST(SimDriveConfigTest, EveryFieldSurvivesTheFolder) {
  TempFolder folder;
  const DriveConfig config = UnusualConfig();
  std::string reason;
  ASSERT_TRUE(CreateDrive(folder.path() + "/a/b", config, &reason)) << reason;

  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.path() + "/a/b", &loaded, &reason)) << reason;
  EXPECT_EQ(loaded, config);

  DriveState state;
  ASSERT_TRUE(LoadDriveState(folder.path() + "/a/b", &state, &reason)) << reason;
  EXPECT_EQ(state, (DriveState{ControllerState::kSortingFirmware, {{0, 0}, {0, 0}}, {}}));
}

TEST(SimDriveConfigTest, CreateRefusesAFolderThatHoldsADrive) {
  TempFolder folder;
  ASSERT_TRUE(CreateDrive(folder.path(), DriveConfig{}, nullptr));
  std::string reason;
  EXPECT_FALSE(CreateDrive(folder.path(), UnusualConfig(), &reason));
  EXPECT_NE(reason.find("already holds"), std::string::npos) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &loaded, nullptr));
  EXPECT_EQ(loaded, DriveConfig{});
}

TEST(SimDriveConfigTest, HandWrittenMinimalFileTakesDefaultsAndOpensWithoutStateFile) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path());
  testing::WriteFile(folder.File("drive.ini"),
                     "# a drive written by hand\n[controller]\nmodel = ZE210D\n"
                     "state = booted\n\n; flash left at its defaults\n");
  DriveConfig expected;
  expected.model = "ZE210D";
  expected.initial_state = ControllerState::kBooted;
  DriveConfig loaded;
  std::string reason;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded, expected);

  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), &reason);
  ASSERT_NE(drive, nullptr) << reason;
  EXPECT_EQ(testing::ListedModules(*drive), (std::vector<std::string>{"INQU", "NFTL"}));
}

struct BadFile {
  const char* text;
  const char* reason_part;
};

TEST(SimDriveConfigTest, MalformedFilesAreRefusedWithWhereAndWhy) {
  const BadFile cases[] = {
      {"[controller]\nmodle = ZE260\n", "line 2: unknown key \"modle\""},
      {"[controller]\nid = 1,2,3\n", "line 2: bad value \"1,2,3\" for id"},
      {"[controller]\nid = 1,2,3,256\n", "bad value"},
      {"[controller]\nstate = running\n", "bad value \"running\" for state"},
      {"[flash]\nblocks = many\n", "bad value \"many\" for blocks"},
      {"[controller]\nmodel = A\nmodel = B\n", "line 3: key \"model\" given twice"},
      {"model = ZE260\n", "line 1: entry \"model\" before any section"},
      {"[controller\n", "line 1: section header without ']'"},
      {"[controller]\njust words\n", "line 2: expected \"key = value\""},
      {"[fault.2]\ntag = INQU\n", "unexpected section [fault.2]"},
      {"[fault.1]\ntag = INQU\neffect = boom\n", "bad value \"boom\" for effect"},
      {"[fault.1]\ntag = INQ\n", "module tag \"INQ\""},
      {"[controller]\nextra_modules = SORT,LED\n", "module tag \"LED\""},
      {"[controller]\nvendor = Kestrova1\n", "vendor"},
      {"[flash]\npage_size = 0\n", "flash dimension is 0"},
  };
  for (const BadFile& c : cases) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path());
    testing::WriteFile(folder.File("drive.ini"), c.text);
    DriveConfig config;
    std::string reason;
    EXPECT_FALSE(LoadDriveConfig(folder.path(), &config, &reason)) << c.text;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.text << "\ngave: " << reason;
    EXPECT_NE(reason.find("drive.ini"), std::string::npos) << reason;
  }
}

TEST(SimDriveConfigTest, TextsThatOverflowTheInquiryReplyAreRefused) {
  DriveConfig config;
  config.model = std::string(255, 'M');
  config.trailing = std::string(230, 'T');  // 6 + 12 + 8 + 1 + 255 + 1 + 230 = 513 in boot code
  std::string reason;
  EXPECT_FALSE(ValidateDriveConfig(config, &reason));
  EXPECT_NE(reason.find("runs past the 512-byte reply"), std::string::npos) << reason;
  config.trailing.pop_back();
  EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << reason;
  config.extra_modules = {"LEDC"};
  EXPECT_FALSE(ValidateDriveConfig(config, &reason));
}

}  // namespace
}  // namespace sim
