/*
 * Checks how CStationConfig reads and writes the station's INI file, using small files written
 * into a temporary folder. The fixture builds the configuration object before the file exists, and
 * tests rewrite the file between calls, so they rely on a call seeing the file's current content.
 * Reads are compared with expected values or defaults, and writes are checked both through
 * LoadConfig and on the raw text. The last test covers how a stored setting file path is moved
 * into the station's own folder, and when the result is stored back.
 */
#include "station/settings/station_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/testing/temp_folder.h"

namespace station {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace station_config_test {
namespace {

namespace fs = std::filesystem;

// Replaces the whole file. Binary mode keeps "\r\n" exactly as given, and the temporary stream
// closes at the end of the statement, so the text is on disk before the next read.
void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Binary mode keeps line ends visible to byte comparisons. A missing file gives an empty string,
// the same as an empty one.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new fixture is built for each test, so no file carries over from one test to the next.
class StationConfigTest : public ::testing::Test {
 protected:
  // Makes the folder but not SETTING.SET; a test that writes nothing runs with the file missing.
  void SetUp() override { fs::create_directories(folder_.path()); }

  // The order of these members matters: path_ is initialised from folder_, and config_ from path_.
  platform::testing::TempFolder folder_;
  std::string path_ = folder_.File("SETTING.SET");
  CStationConfig config_{path_};
};

TEST_F(StationConfigTest, StartUpReadsEveryConfigKey) {
  // The lines end in a bare "\n", where other tests use "\r\n"; both forms must parse.
  WriteWhole(path_,
             "[Config]\nVendorIndex=7\nZEDriver=1\nDisableAutoPlay=2\nLockHubOrder=3\n"
             "FirstRomCode=4\nAutoDetect=1\nAutoDetectSec=5\nAutoMP=1\nAutoMPDetectSec=6\n"
             "CheckDQS=9\nENBScanSortBoard=1\nReadRetryDisable=-1\nadvSetting=a b c\n"
             "ResetConfigHub=1\nORGCapacity=8\nHandlerPath=handler.ini\nPV=\"PV 1.0\"\n"
             "title=270\nPSType=1\nCheckBadCol=2\nEncryption=ENC\n"
             "KestrvaPath=setting_file/setting.dat\n");
  StationConfigValues v;
  ASSERT_TRUE(config_.LoadConfig(v));
  EXPECT_EQ(v.VendorIndex, 7);
  EXPECT_EQ(v.ZEDriver, 1);
  EXPECT_EQ(v.DisableAutoPlay, 2);
  EXPECT_EQ(v.LockHubOrder, 3);
  EXPECT_EQ(v.FirstRomCode, 4);
  EXPECT_EQ(v.AutoDetect, 1);
  EXPECT_EQ(v.AutoDetectSec, 5);
  EXPECT_EQ(v.AutoMP, 1);
  EXPECT_EQ(v.AutoMPDetectSec, 6);
  // CheckDQS=9 and ReadRetryDisable=-1 are read as flags, where a nonzero number of either sign
  // means true.
  EXPECT_TRUE(v.CheckDQS);
  EXPECT_EQ(v.ENBScanSortBoard, 1);
  EXPECT_TRUE(v.ReadRetryDisable);
  EXPECT_EQ(v.advSetting, "a b c");
  EXPECT_EQ(v.ResetConfigHub, 1);
  EXPECT_EQ(v.ORGCapacity, 8);
  EXPECT_EQ(v.HandlerPath, "handler.ini");
  // The quotes around the stored value are dropped and the blank inside is kept.
  EXPECT_EQ(v.PV, "PV 1.0");
  EXPECT_EQ(v.title, "270");
  EXPECT_EQ(v.PSType, 1);
  EXPECT_EQ(v.CheckBadCol, 2);
  EXPECT_EQ(v.Encryption, "ENC");
  EXPECT_EQ(v.KestrvaPath, "setting_file/setting.dat");
}

TEST_F(StationConfigTest, StartUpEdgeCases) {
  struct Case {
    const char* file;  // null: no file
    bool read;
    // Expected after a successful read; when the file is missing, the preset 42 is expected
    // instead.
    int32_t auto_detect;
    size_t title_length;
  };
  // Longer than the 255 characters that a read title keeps.
  const std::string long_title(300, 'T');
  // Must outlive the case list, which holds a bare pointer into this string.
  const std::string with_long = "[Config]\r\nAutoDetect=1\r\ntitle=" + long_title + "\r\n";
  // AutoDetect=1 survives only with a nonzero AutoDetectSec: a period of 0 or a missing key turns
  // it into 0, while a period of 2 keeps it at 1. "x1" does not start with a digit and reads as 0.
  const std::vector<Case> cases = {
      {nullptr, false, 0, 0},
      {"[Config]\r\nAutoDetect=1\r\nAutoDetectSec=0\r\n", true, 0, 0},
      {"[Config]\r\nAutoDetect=1\r\n", true, 0, 0},
      {"[Config]\r\nAutoDetect=1\r\nAutoDetectSec=2\r\n", true, 1, 0},
      {"[Config]\r\nAutoDetect=x1\r\nAutoDetectSec=2\r\n", true, 0, 0},
      {with_long.c_str(), true, 0, 255},
  };
  for (const Case& c : cases) {
    // Removing a file that does not exist is no error, so the first round passes here too, and the
    // null case really runs without a file.
    fs::remove(path_);
    if (c.file != nullptr) WriteWhole(path_, c.file);
    StationConfigValues v;
    // A marker that no case produces by reading: if it is still 42 afterwards, the failed load
    // left the field alone.
    v.AutoDetect = 42;
    EXPECT_EQ(config_.LoadConfig(v), c.read);
    EXPECT_EQ(v.AutoDetect, c.read ? c.auto_detect : 42);
    EXPECT_EQ(v.title.size(), c.title_length);
  }
  StationConfigValues untouched;
  EXPECT_FALSE(CStationConfig("").LoadConfig(untouched));
}

TEST_F(StationConfigTest, MissingFileGivesEveryDefault) {
  EXPECT_FALSE(config_.Exists());
  EXPECT_EQ(config_.ReadVendorIndex(), 0);
  EXPECT_EQ(config_.GetRealECC(), 0);
  EXPECT_EQ(config_.GetSaveMPLog(), 0);
  EXPECT_EQ(config_.GetExtraInfo(), 0);
  EXPECT_EQ(config_.GetValidN(), "");
  EXPECT_EQ(config_.GetGroupATestEnable("270"), 0);
  EXPECT_EQ(config_.GetOverlapBlockTestEnable("170"), 0);
  // The default depends on the model: with nothing stored, ForceBlock is 1 for "170" and 0 for
  // "270".
  EXPECT_EQ(config_.GetForceBlock("170"), 1);
  EXPECT_EQ(config_.GetForceBlock("270"), 0);
  EXPECT_EQ(config_.GetA0Bin(), 0);
  EXPECT_FALSE(config_.GetScanSoftECC());
  EXPECT_FALSE(config_.GetShowBadBlock());
  EXPECT_FALSE(config_.GetExtraSNPathEnable());
  EXPECT_EQ(config_.GetExtraSNPath(), "");
  RegisterFiles270 files = config_.GetRegisterFiles270();
  // The joined string is empty only if all six names are empty.
  EXPECT_EQ(files.CRegister + files.CRegisterComp + files.CRegisterD + files.CRegisterCompD +
                files.CRegisterB + files.CRegisterCompB,
            "");
  // Reading defaults must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(StationConfigTest, ModelSectionsFollowTheTitle) {
  WriteWhole(path_,
             "[260EN_Option]\nENBGroupATest=1\nENBOverLapBlockTest=2\n"
             "[270_Option]\nENBGroupATest=3\nENBOverLapBlockTest=4\n"
             "[170_Option]\nENBGroupATest=5\nENBOverLapBlockTest=6\nA0Bin=1\n");
  struct Case {
    const char* title;
    const char* section;
    int32_t group_a;
    int32_t overlap;
    // The file written above has no ForceBlock key, so these are the defaults by model.
    int32_t force_block;
  };
  // "270" and "170" must be the whole title, so "2701" has no section. "260EN" may stand anywhere
  // and goes before 270, as "X260EN-270" shows. Its case matters in part: "260en" is accepted but
  // "260En" is not. A title without a section reads 0 for both test switches, although the file
  // has values for other models.
  const std::vector<Case> cases = {
      {"270", "270_Option", 3, 4, 0},
      {"2701", "", 0, 0, 0},
      {"170", "170_Option", 5, 6, 1},
      {"1701", "", 0, 0, 0},
      {"260EN", "260EN_Option", 1, 2, 0},
      {"260en", "260EN_Option", 1, 2, 0},
      {"260En", "", 0, 0, 0},
      {"X260EN-270", "260EN_Option", 1, 2, 0},
      {"", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CStationConfig::ModelSection(c.title), c.section) << c.title;
    EXPECT_EQ(config_.GetGroupATestEnable(c.title), c.group_a) << c.title;
    EXPECT_EQ(config_.GetOverlapBlockTestEnable(c.title), c.overlap) << c.title;
    EXPECT_EQ(config_.GetForceBlock(c.title), c.force_block) << c.title;
    // A0Bin reads "170_Option" whatever the model.
    EXPECT_EQ(config_.GetA0Bin(), 1) << c.title;
  }
  // A stored 0 must win over the default of 1 for this model.
  WriteWhole(path_, "[170_Option]\nForceBlock=0\n");
  EXPECT_EQ(config_.GetForceBlock("170"), 0);
}

TEST_F(StationConfigTest, PerUseKeysAndRegisterFiles) {
  // CRegister and CRegisterComp stand in two sections with different values, which shows where
  // each reader looks: the 270 set takes this pair from [Config] and its other four names from
  // [270_Option], the 170 set takes the pair from [170_Option]. The ScanSoftECC value is 2 to the
  // power 32, whose low 32 bits are all zero, so a read cut to 32 bits would give false.
  WriteWhole(path_,
             "[Config]\r\nRealECC=2\r\nSaveMPLog=1\r\nExtraInfo=1\r\nvalidN=1,3,5\r\n"
             "CRegister=reg/a.bin\r\nCRegisterComp=reg/b.bin\r\n"
             "ScanSoftECC=4294967296\r\nShowBadBlock=0\r\n"
             "[270_Option]\r\nCRegisterD=reg/d.bin\r\nCRegisterCompD=reg/dc.bin\r\n"
             "CRegisterB=reg/bb.bin\r\nCRegisterCompB=reg/bc.bin\r\n"
             "[170_Option]\r\nCRegister=reg/x.bin\r\nCRegisterComp=reg/y.bin\r\n"
             "[Setting]\r\nbExtraSNPath=3\r\nextraSNPath=sn/range.txt\r\n");
  EXPECT_EQ(config_.GetRealECC(), 2);
  EXPECT_EQ(config_.GetSaveMPLog(), 1);
  EXPECT_EQ(config_.GetExtraInfo(), 1);
  EXPECT_EQ(config_.GetValidN(), "1,3,5");
  // The viewer's 64-bit read sees a value past 32 bits as set.
  EXPECT_TRUE(config_.GetScanSoftECC());
  EXPECT_FALSE(config_.GetShowBadBlock());
  RegisterFiles270 r270 = config_.GetRegisterFiles270();
  EXPECT_EQ(r270.CRegister, "reg/a.bin");
  EXPECT_EQ(r270.CRegisterComp, "reg/b.bin");
  EXPECT_EQ(r270.CRegisterD, "reg/d.bin");
  EXPECT_EQ(r270.CRegisterCompD, "reg/dc.bin");
  EXPECT_EQ(r270.CRegisterB, "reg/bb.bin");
  EXPECT_EQ(r270.CRegisterCompB, "reg/bc.bin");
  RegisterFiles170 r170 = config_.GetRegisterFiles170();
  EXPECT_EQ(r170.CRegister, "reg/x.bin");
  EXPECT_EQ(r170.CRegisterComp, "reg/y.bin");
  // The switch is stored as 3; being nonzero is enough.
  EXPECT_TRUE(config_.GetExtraSNPathEnable());
  EXPECT_EQ(config_.GetExtraSNPath(), "sn/range.txt");
  // Without a configuration path the log switch is off, unread.
  EXPECT_EQ(CStationConfig("").GetSaveMPLog(), 0);
}

TEST_F(StationConfigTest, WritesKeepEveryOtherKeyAndComment) {
  const std::string original =
      "; station of line 3\r\n[Config]\r\n; detection\r\nAutoDetect=0\r\nAutoMP=0\r\n"
      "title=270\r\n\r\n[270_Option]\r\nENBGroupATest=1\r\n";
  WriteWhole(path_, original);
  ASSERT_TRUE(config_.SetAutoMP(1));
  std::string expected = original;
  // 8 is the length of "AutoMP=0". The new text is as long as the old, so the comparison below
  // demands that a single character of the file changed.
  expected.replace(expected.find("AutoMP=0"), 8, "AutoMP=1");
  EXPECT_EQ(ReadWhole(path_), expected);

  // The negative value is stored as it is, but LoadConfig reports 0 because the file has no
  // AutoDetectSec.
  ASSERT_TRUE(config_.SetAutoDetect(-2));
  ASSERT_TRUE(config_.SetCheckDQS(true));
  ASSERT_TRUE(config_.SetResetConfigHub(1));
  ASSERT_TRUE(config_.SetSettingFilePath("/st/setting_file/a.dat"));
  ASSERT_TRUE(config_.SetExtraSNPath(true, "sn.txt"));
  StationConfigValues v;
  ASSERT_TRUE(config_.LoadConfig(v));
  EXPECT_EQ(v.AutoMP, 1);
  EXPECT_EQ(v.AutoDetect, 0);  // no detection period
  EXPECT_TRUE(v.CheckDQS);
  EXPECT_EQ(v.ResetConfigHub, 1);
  EXPECT_EQ(v.KestrvaPath, "/st/setting_file/a.dat");
  EXPECT_EQ(v.title, "270");
  EXPECT_EQ(config_.GetGroupATestEnable("270"), 1);
  EXPECT_TRUE(config_.GetExtraSNPathEnable());
  // The raw text is needed here, since LoadConfig hides the stored -2 and skips comments.
  // Searching with "\r\n" included also checks that the changed line keeps its line end.
  std::string text = ReadWhole(path_);
  EXPECT_NE(text.find("AutoDetect=-2\r\n"), std::string::npos);
  EXPECT_NE(text.find("; station of line 3\r\n"), std::string::npos);
  EXPECT_NE(text.find("; detection\r\n"), std::string::npos);
}

TEST_F(StationConfigTest, WriteUnderAFileFailsAndLeavesIt) {
  WriteWhole(folder_.File("plain"), "x");
  // "plain" is a regular file, so no path below it can be created and the write has to fail.
  CStationConfig blocked(folder_.File("plain/SETTING.SET"));
  EXPECT_FALSE(blocked.SetAutoMP(1));
  EXPECT_FALSE(blocked.SetExtraSNPath(true, "a"));
  EXPECT_EQ(ReadWhole(folder_.File("plain")), "x");
}

TEST_F(StationConfigTest, CurrentSettingFileIsRebasedOrDefaulted) {
  // The trailing slash is required, because the expected paths are built by plain joining.
  const std::string program = folder_.path() + "/";
  // Only a.dat is put in this folder. setting.dat is never created, so the default path is
  // returned without that file having to exist.
  fs::create_directories(program + "setting_file");
  WriteWhole(program + "setting_file/a.dat", "[Setting]\r\n");
  WriteWhole(folder_.File("elsewhere.dat"), "[Setting]\r\n");
  WriteWhole(path_, "[Config]\r\n");
  struct Case {
    std::string stored;
    std::string resolved;
    // Whether ResolveSettingFilePath stores the resolved path back under KestrvaPath.
    bool written;
  };
  // A path with a setting_file folder in it, with either kind of slash, keeps its file name and
  // moves under the program folder: "D:\old\setting_file\a.dat" becomes program +
  // "setting_file/a.dat". "C:setting_file" names no file in the folder and gets the default. A
  // path elsewhere is kept and not rewritten if the file exists, as with elsewhere.dat; gone.dat
  // and an empty value get the default.
  const std::vector<Case> cases = {
      {"D:\\old\\setting_file\\a.dat", program + "setting_file/a.dat", true},
      {"/other/station/setting_file/a.dat", program + "setting_file/a.dat", true},
      {"C:setting_file", program + "setting_file/setting.dat", true},
      {folder_.File("elsewhere.dat"), folder_.File("elsewhere.dat"), false},
      {folder_.File("gone.dat"), program + "setting_file/setting.dat", true},
      {"", program + "setting_file/setting.dat", true},
  };
  for (const Case& c : cases) {
    // Stores the case's path afresh, since the previous round may have rewritten the key.
    ASSERT_TRUE(platform::WritePrivateProfileString("Config", "KestrvaPath", c.stored.c_str(),
                                                    path_.c_str()));
    // The reader's rule gives the same path and leaves the file as it is.
    const std::string before = ReadWhole(path_);
    // Must run before ResolveSettingFilePath, which may change the file; the comparison after it
    // proves that this static call writes nothing.
    EXPECT_EQ(CStationConfig::CurrentSettingFilePath(c.stored, program), c.resolved) << c.stored;
    EXPECT_EQ(ReadWhole(path_), before);
    EXPECT_EQ(config_.ResolveSettingFilePath(c.stored, program), c.resolved) << c.stored;
    StationConfigValues v;
    ASSERT_TRUE(config_.LoadConfig(v));
    // Reads the key back from disk: the resolved path if it was stored, otherwise the original
    // text untouched.
    EXPECT_EQ(v.KestrvaPath, c.written ? c.resolved : c.stored) << c.stored;
  }
}

}  // namespace
}  // namespace station_config_test
}  // namespace station
