#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"

namespace station {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace sample_station_test {
namespace {

namespace fs = std::filesystem;

const std::string kData = STATION_DATA_FOLDER;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample station folder is read as a station reads it, from a copy (reads may write back).
class SampleStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.path());
    fs::copy(kData + "/SETTING.SET", folder_.File("SETTING.SET"));
    fs::copy(kData + "/setting_file", folder_.File("setting_file"), fs::copy_options::recursive);
    fs::copy(kData + "/register", folder_.File("register"), fs::copy_options::recursive);
  }

  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  std::string program_ = platform::ProgramFolder();
};

TEST_F(SampleStationTest, ConfigurationIsAZe270StationWithItsRegisterFiles) {
  CStationConfig config(platform::ProgramFile(kStationConfigFileName));
  StationConfigValues v;
  ASSERT_TRUE(config.LoadConfig(v));
  EXPECT_EQ(v.title, "270");
  EXPECT_EQ(CStationConfig::ModelSection(v.title), "270_Option");
  EXPECT_NE(v.VendorIndex, kVendorIndexSerialRangeInConfig);

  // The stored path is rebased into this station's folder and names the sample setting file.
  std::string setting_path = config.ResolveSettingFilePath(v.KestrvaPath, program_);
  EXPECT_EQ(setting_path, program_ + "setting_file/setting.dat");

  RegisterFiles270 files = config.GetRegisterFiles270();
  for (const std::string& name : {files.CRegister, files.CRegisterComp, files.CRegisterD,
                                  files.CRegisterCompD, files.CRegisterB, files.CRegisterCompB}) {
    ASSERT_FALSE(name.empty());
    const std::string path = program_ + name;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(fs::file_size(path), 160u) << path;
  }
}

TEST_F(SampleStationTest, SettingFileIsExactlyWhatSaveWrites) {
  const std::string sample = program_ + "setting_file/setting.dat";
  CProductionSetting s;
  std::string path = sample;
  ASSERT_EQ(s.Load(path), 1);
  EXPECT_EQ(s.InitVID, "FFFF");
  EXPECT_EQ(s.InitPID, "0001");
  EXPECT_EQ(s.PartitionSetting.LabelName, s.LabelName);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.banks, 1);

  // Saved to a new file, the record gives the sample byte for byte: every key, in Save's order.
  std::string copy = folder_.File("resaved.dat");
  ASSERT_EQ(s.Save(copy), 1);
  EXPECT_EQ(ReadWhole(copy), ReadWhole(kData + "/setting_file/setting.dat"));
}

}  // namespace
}  // namespace sample_station_test
}  // namespace station
