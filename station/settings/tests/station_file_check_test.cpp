// What the station's own files lack, as a run says it before any port starts: the sample
// station's files hold everything; cut, damaged or missing ones are named with what they lack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"
#include "station/settings/station_file_check.h"

namespace station {
namespace {

namespace fs = std::filesystem;

const std::string kData = STATION_DATA_FOLDER;

std::string ReadCheckedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteCheckedFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Texts(const std::vector<StationFileFinding>& findings) {
  std::vector<std::string> texts;
  for (const StationFileFinding& finding : findings) {
    texts.push_back((finding.refuses ? "refuses: " : "warns: ") + finding.text);
  }
  return texts;
}

class StationFileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.File("setting_file"));
    // A setting file of the record's own Save: every key it writes.
    CProductionSetting saved;
    saved.SNType = 3;
    saved.SNStart = "100";
    saved.SNEnd = "999";
    saved.serialNumber = "100";
    ASSERT_EQ(saved.Save(setting_), 1);
    whole_ = ReadCheckedFile(setting_);
  }

  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  std::string setting_ = folder_.File("setting_file/setting.dat");
  std::string whole_;
};

TEST_F(StationFileCheckTest, TheSampleStationsFilesLackNothing) {
  EXPECT_TRUE(CheckSettingFile(kData + "/setting_file/setting.dat").empty());
  EXPECT_TRUE(CheckStationConfigFile(kData + "/SETTING.SET").empty());
  EXPECT_TRUE(CheckPartDatabase(kData + "/FlashDatabase.ini").empty());
  EXPECT_TRUE(CheckSettingFile(setting_).empty());
}

// The keys a file cut at offset `at` has lost, in file order: the cut line's when the cut comes
// before its "=", and every one after it. The short names a file holds beside the long ones are
// not counted: a file of the long names only lacks nothing.
std::vector<std::string> KeysLostAt(const std::string& text, size_t at) {
  std::vector<std::string> keys;
  size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  for (; line < text.size(); line = std::min(text.find('\n', line), text.size()) + 1) {
    const size_t end = std::min(text.find('\n', line), text.size());
    const size_t equals = text.find('=', line);
    if (equals >= end || equals < at) continue;
    const std::string key = text.substr(line, equals - line);
    if (key == "U1U2" || key == "PowerIsolation" || key == "SleepMode") continue;
    keys.push_back(key);
  }
  return keys;
}

TEST_F(StationFileCheckTest, ASettingFileCutInHalfLacksItsSerialSettingsAndRefusesTheRun) {
  // Cut in half, inside a line, as a copy that ran out of room leaves it: the cut line and every
  // one after it are lost.
  const size_t half = whole_.size() / 2;
  WriteCheckedFile(setting_, whole_.substr(0, half));
  const std::vector<std::string> lost = KeysLostAt(whole_, half);
  ASSERT_GT(lost.size(), 40u);
  for (const char* serial : {"UserDefineSN", "SNStart", "SNEnd", "serialNumber"}) {
    ASSERT_NE(std::find(lost.begin(), lost.end(), serial), lost.end()) << serial;
  }
  EXPECT_EQ(Texts(CheckSettingFile(setting_)),
            (std::vector<std::string>{
                "warns: setting.dat lacks " + std::to_string(lost.size()) +
                    " of the keys it should hold, the first: " + lost.front(),
                "refuses: setting.dat lacks its serial settings (UserDefineSN, SNStart, SNEnd, "
                "serialNumber): no drive is given a serial from what it does not hold"}));
  // Cut at the counted serial only: that one is named.
  const size_t serial = whole_.find("\nserialNumber=") + 1;
  WriteCheckedFile(setting_, whole_.substr(0, serial));
  EXPECT_EQ(Texts(CheckSettingFile(setting_)),
            (std::vector<std::string>{
                "warns: setting.dat lacks " + std::to_string(KeysLostAt(whole_, serial).size()) +
                    " of the keys it should hold, the first: serialNumber",
                "refuses: setting.dat lacks its serial settings (serialNumber): no drive is given "
                "a serial from what it does not hold"}));
}

TEST_F(StationFileCheckTest, AKeyOutsideTheSerialSettingsOnlyWarns) {
  std::string text = whole_;
  const size_t at = text.find("\nPatternType=");
  ASSERT_NE(at, std::string::npos);
  text.erase(at + 1, text.find('\n', at + 1) - at);
  WriteCheckedFile(setting_, text);
  EXPECT_EQ(Texts(CheckSettingFile(setting_)),
            (std::vector<std::string>{
                "warns: setting.dat lacks 1 of the keys it should hold, the first: PatternType"}));
}

TEST_F(StationFileCheckTest, AnOlderFileWithTheLongNamesOnlyLacksNothing) {
  std::string text = whole_;
  for (const char* short_name : {"\nU1U2=", "\nPowerIsolation=", "\nSleepMode="}) {
    const size_t at = text.find(short_name);
    ASSERT_NE(at, std::string::npos) << short_name;
    text.erase(at + 1, text.find('\n', at + 1) - at);
  }
  WriteCheckedFile(setting_, text);
  EXPECT_TRUE(CheckSettingFile(setting_).empty());
}

TEST_F(StationFileCheckTest, AFileWithoutASettingSectionIsNoSettingFile) {
  for (const std::string& text :
       {std::string("\x8f\x12garbage\0bytes\n=[\n", 18), std::string("[Other]\nSNStart=1\n")}) {
    WriteCheckedFile(setting_, text);
    EXPECT_EQ(Texts(CheckSettingFile(setting_)),
              (std::vector<std::string>{
                  "refuses: setting.dat is not a setting file: it has no \"Setting\" section"}));
  }
  // A missing file is the run's and the window's own to name.
  fs::remove(setting_);
  EXPECT_TRUE(CheckSettingFile(setting_).empty());
}

TEST_F(StationFileCheckTest, AMissingOrDamagedStartUpConfigurationWarns) {
  const std::string config = folder_.File("SETTING.SET");
  fs::remove(config);  // the fixture's Save wrote one
  EXPECT_EQ(Texts(CheckStationConfigFile(config)),
            (std::vector<std::string>{"warns: Lost setting.set."}));
  EXPECT_EQ(Texts(CheckStationConfigFile("")),
            (std::vector<std::string>{"warns: Lost setting.set."}));
  WriteCheckedFile(config, std::string("\x01\x02random\xff bytes", 15));
  EXPECT_EQ(Texts(CheckStationConfigFile(config)),
            (std::vector<std::string>{"warns: SETTING.SET has no \"Config\" section: every "
                                      "start-up value is its default"}));
}

TEST_F(StationFileCheckTest, APartRecordCutAtItsBlocksIsNamedWithTheFirstKeyItLacks) {
  const std::string database = folder_.File("FlashDatabase.ini");
  const std::string text = ReadCheckedFile(kData + "/FlashDatabase.ini");
  // The file ends at "Blocks=" of its second part, as a copy that ran out of room does.
  const size_t second = text.find("\n[", text.find("\n[") + 1);
  ASSERT_NE(second, std::string::npos);
  const size_t blocks = text.find("\nBlocks=", second);
  ASSERT_NE(blocks, std::string::npos);
  WriteCheckedFile(database, text.substr(0, blocks + 8));
  const std::string section =
      text.substr(second + 2, text.find(']', second) - second - 2);  // its name
  EXPECT_EQ(Texts(CheckPartDatabase(database)),
            (std::vector<std::string>{"warns: FlashDatabase.ini [" + section +
                                      "] lacks 8 of the keys the device needs, the first: "
                                      "Blocks"}));
  EXPECT_TRUE(CheckPartDatabase(folder_.File("none.ini")).empty());
}

}  // namespace
}  // namespace station
