/*
 * Takes the station's hub map through loading, changing, saving, importing and exporting, with a
 * real file in a temporary folder. A test writes raw map text or fills a HubConfigFile in memory,
 * then looks at the lists after a load or at the file after a save. Open sets the path that Save
 * later writes to, even when no file is there yet, so several tests call it first and expect or
 * ignore its failure. Hub names and port counts sit in two sections and are joined by their HUB_
 * number.
 */
#include "station/device/hub_config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/testing/temp_folder.h"

namespace station {
namespace {

constexpr const char* kHub =
    "\\\\.\\USB#VID_05E3&PID_0608#5&1a2b#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

// Binary mode keeps the \r\n line ends, so the layout test compares the file byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string HubName(int i) {
  return "\\\\.\\HUB" + std::to_string(i);
}

class HubConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a test loads it.
  void WriteMap(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
  HubConfigFile Loaded() {
    HubConfigFile map;
    // ASSERT cannot be used in a function that returns a value, so a failed open is noted and the
    // test goes on with the map as it is.
    EXPECT_TRUE(map.Open(file_));
    return map;
  }
  std::string Value(const char* section, const char* key) {
    char buffer[512];
    // The default "(none)" tells a key that is absent from one that is present but blank, a
    // difference the blanking tests rely on.
    platform::GetPrivateProfileString(section, key, "(none)", buffer, sizeof buffer, file_.c_str());
    return buffer;
  }

  // file_ is built from folder_, so folder_ has to be declared first. The file itself does not
  // exist until a test writes or saves it.
  platform::testing::TempFolder folder_;
  std::string file_ = folder_.File("port.dat");
};

TEST_F(HubConfigFileTest, LoadReadsHubsAcrossGapsAndChecksEachValue) {
  WriteMap(
      "[HubName]\r\n"
      "HUB_0=\\\\.\\first\r\n"
      "HUB_2=second\r\n"  // HUB_1 missing, no prefix
      "HUB_3=\\\\.\\no ports\r\n"
      "HUB_4=\\\\.\\first\r\n"  // already mapped
      "HUB_5=\\\\.\\too many ports\r\n"
      "HUB_6=\\\\.\\negative\r\n"
      "HUB_7=\r\n"
      "HUB_31=\\\\.\\last read\r\n"
      "HUB_32=\\\\.\\beyond\r\n"
      "[HUBConnects]\r\n"
      "HUB_0=7\r\n"
      "HUB_3=0\r\n"
      "HUB_4=2\r\n"
      "HUB_5=256\r\n"
      "HUB_6=-1\r\n"
      "HUB_31=2\r\n");
  HubConfigFile map = Loaded();
  // A gap or a refused entry does not end the reading. Entries 3, 5 and 6 drop out for port counts
  // of 0, 256 and -1, entry 7 is empty, and entry 32 lies beyond the last number read.
  EXPECT_EQ(map.hubs(),
            (std::vector<std::string>{"\\\\.\\first", "\\\\.\\second", "\\\\.\\last read"}));
  // The repeated hub keeps the 7 ports of its first entry, not the 2 of HUB_4. HUB_2 has no count
  // and gets 4.
  EXPECT_EQ(map.hub_ports(),
            (std::map<std::string, uint32_t>{
                {"\\\\.\\first", 7}, {"\\\\.\\second", 4}, {"\\\\.\\last read", 2}}));
}

TEST_F(HubConfigFileTest, LoadKeepsOneEntryPerPortAndTrace) {
  WriteMap(
      "[HubName]\r\n"
      "PORT_0=1-3\r\n"
      "PORT_1=1-4\r\n"
      "PORT_3=2-4-1\r\n"
      "PORT_5=1-3\r\n"
      "PORT_6=14\r\n"
      "PORT_15=2-1\r\n"
      "PORT_16=2-2\r\n"
      "PORTTRACE_0=1-3-@2\r\n"
      "PORTTRACE_1=1-@2@3\r\n"
      "PORTTRACE_2=2-@4\r\n"
      "PORTTRACE_4=2-@4\r\n");
  HubConfigFile map = Loaded();
  // Accepted values stay in the slot of their number. Slot 3 has one part too many, slot 5 repeats
  // slot 0, slot 6 lacks the hyphen, and PORT_16 is past the last of the 16 slots.
  EXPECT_EQ(map.ports(), (HubConfigFile::SlotList{"1-3", "1-4", "", "", "", "", "", "", "", "", "",
                                                  "", "", "", "", "2-1"}));
  // Slot 1 is refused for its second @, and slot 4 repeats slot 2.
  EXPECT_EQ(map.traces(), (HubConfigFile::SlotList{"1-3-@2", "", "2-@4"}));
}

// A damaged map whose values the profile functions would not give back as written: a lone
// carriage return (the writer refuses it), a zero byte that cuts a value before a blank (the
// reader trims it), a trace in quotes written twice (the reader takes one pair off). The map leaves
// such values out, so it still saves, and what it saved reads back the same.
TEST_F(HubConfigFileTest, ValuesThatWouldNotReadBackAsSavedAreLeftOut) {
  using namespace std::string_literals;
  // The s suffix builds a std::string with its full length; a plain literal would end at the first
  // zero byte.
  WriteMap(
      "[HubName]\r\n"
      "HUB_0=\\\\.\\first\r\n"
      "HUB_1=\\\\.\\bro\rken\r\n"
      "HUB_2=\\\\.\\cut \0short\r\n"
      "PORT_0=1-3\r\n"
      "PORT_1=2\r-4\r\n"
      "PORT_2=2-4\t\0\r\n"
      "PORTTRACE_0=1@2\r\n"
      "PORTTRACE_1=3\r@4\r\n"
      "PORTTRACE_2='5@6'\r\n"
      "PORTTRACE_3=''7@8''\r\n"
      "[HUBConnects]\r\n"
      "HUB_0=4\r\n"
      "HUB_1=7\r\n"s);
  HubConfigFile map = Loaded();
  EXPECT_EQ(map.hubs(), std::vector<std::string>{"\\\\.\\first"});
  EXPECT_EQ(map.ports(), HubConfigFile::SlotList{"1-3"});
  // PORTTRACE_2 loses its one pair of quotes and is kept as 5@6. PORTTRACE_3 comes back as '7@8',
  // still quoted; saved like that it would lose this pair at the next read, so it is dropped.
  EXPECT_EQ(map.traces(), (HubConfigFile::SlotList{"1@2", "", "5@6"}));
  const std::string copy = folder_.File("copy.dat");
  ASSERT_TRUE(map.Export(copy));
  HubConfigFile reread;
  ASSERT_TRUE(reread.Open(copy));
  EXPECT_EQ(reread.hubs(), map.hubs());
  EXPECT_EQ(reread.hub_ports(), map.hub_ports());
  EXPECT_EQ(reread.ports(), map.ports());
  EXPECT_EQ(reread.traces(), map.traces());
}

TEST_F(HubConfigFileTest, SaveWritesTheMapInItsFileLayout) {
  HubConfigFile map;
  ASSERT_FALSE(map.Open(file_)) << "no file yet";
  EXPECT_EQ(map.path(), file_);
  ASSERT_TRUE(map.LearnHub(kHub, 4));
  // A hub already in the map is refused and keeps its first count, which is why HUB_0=4 is
  // expected in the file.
  EXPECT_FALSE(map.LearnHub(kHub, 7));
  map.ports()[0] = "1-3";
  map.ports()[1] = "1-4";
  map.traces()[0] = "1-3-@2";
  ASSERT_TRUE(map.Save());

  std::string expected = "[HubName]\r\nHUB_0=" + std::string(kHub) + "\r\n";
  // At least ten HUB_ lines are written in both sections, and 16 lines each for ports and traces.
  // Unused numbers get a blank value.
  for (int i = 1; i < 10; ++i) expected += "HUB_" + std::to_string(i) + "=\r\n";
  expected += "PORT_0=1-3\r\nPORT_1=1-4\r\n";
  for (int i = 2; i < 16; ++i) expected += "PORT_" + std::to_string(i) + "=\r\n";
  expected += "PORTTRACE_0=1-3-@2\r\n";
  for (int i = 1; i < 16; ++i) expected += "PORTTRACE_" + std::to_string(i) + "=\r\n";
  expected += "[HUBConnects]\r\nHUB_0=4\r\n";
  for (int i = 1; i < 10; ++i) expected += "HUB_" + std::to_string(i) + "=\r\n";
  EXPECT_EQ(ReadFile(file_), expected);

  HubConfigFile again = Loaded();
  EXPECT_EQ(again.hubs(), map.hubs());
  EXPECT_EQ(again.hub_ports(), map.hub_ports());
  EXPECT_EQ(again.ports(), map.ports());
  EXPECT_EQ(again.traces(), map.traces());
}

TEST_F(HubConfigFileTest, AHubWithoutPrefixIsSavedWithIt) {
  WriteMap("[HubName]\r\nHUB_0=USB#plain\r\n");
  HubConfigFile map = Loaded();
  ASSERT_TRUE(map.Save());
  EXPECT_EQ(Value("HubName", "HUB_0"), "\\\\.\\USB#plain");
  // The file gave no port count, so the 4 assumed at loading is what gets saved.
  EXPECT_EQ(Value("HUBConnects", "HUB_0"), "4");
}

TEST_F(HubConfigFileTest, HubsDeletedFromTheListDoNotComeBack) {
  HubConfigFile map;
  map.Open(file_);
  // Twelve hubs go past the ten lines that a save writes anyway, so HUB_10 and HUB_11 can be
  // emptied only by blanking leftover keys.
  for (int i = 0; i < 12; ++i) map.LearnHub(HubName(i), 4);
  ASSERT_TRUE(map.Save());
  EXPECT_EQ(Value("HubName", "HUB_11"), HubName(11));

  // Clear empties the lists but keeps the path, so the save below goes to the same file.
  map.Clear();
  for (int i = 0; i < 3; ++i) map.LearnHub(HubName(i), 4);
  ASSERT_TRUE(map.Save());
  // The key stays in the file with an empty value, which loading skips.
  EXPECT_EQ(Value("HubName", "HUB_10"), "");
  EXPECT_EQ(Value("HUBConnects", "HUB_11"), "");
  EXPECT_EQ(Loaded().hubs(), (std::vector<std::string>{HubName(0), HubName(1), HubName(2)}));

  // Keys the station never wrote itself, in any letter case, are blanked too.
  WriteMap("[HubName]\r\nhub_20=\\\\.\\stray\r\n[HUBConnects]\r\nHub_20=4\r\n");
  // The map still holds its three hubs while the file was replaced underneath it. Saving must
  // bring them back and leave no trace of the stray one.
  ASSERT_TRUE(map.Save());
  EXPECT_EQ(Value("HubName", "HUB_20"), "");
  EXPECT_EQ(Loaded().hubs().size(), 3u);
}

TEST_F(HubConfigFileTest, NoMoreHubsAreSavedThanAreReadBack) {
  HubConfigFile map;
  map.Open(file_);
  for (int i = 0; i < 40; ++i) map.LearnHub(HubName(i), 2);
  ASSERT_TRUE(map.Save());
  EXPECT_EQ(Value("HubName", "HUB_31"), HubName(31));
  // Numbers from 32 up are not written at all, hence "(none)" and not an empty value.
  EXPECT_EQ(Value("HubName", "HUB_32"), "(none)");
  EXPECT_EQ(Loaded().hubs().size(), 32u);
}

TEST_F(HubConfigFileTest, OpenReplacesTheListsOnlyWhenTheFileExists) {
  HubConfigFile map;
  EXPECT_FALSE(map.Open(""));
  map.LearnHub("\\\\.\\kept", 4);
  map.ports()[2] = "1-2";
  // A failed open still changes the path, yet the lists survive. A save at this point would go to
  // the new name.
  EXPECT_FALSE(map.Open(folder_.File("missing.dat")));
  EXPECT_EQ(map.path(), folder_.File("missing.dat"));
  EXPECT_EQ(map.hubs().size(), 1u);

  WriteMap("[HubName]\r\nHUB_0=\\\\.\\from file\r\nPORT_0=1-1\r\n");
  ASSERT_TRUE(map.Open(file_));
  EXPECT_EQ(map.hubs(), std::vector<std::string>{"\\\\.\\from file"});
  EXPECT_EQ(map.ports()[0], "1-1");
  EXPECT_EQ(map.ports()[2], "") << "cleared before loading";

  // No path was given to this map, so there is nowhere to save.
  HubConfigFile unnamed;
  EXPECT_FALSE(unnamed.Save());
}

TEST_F(HubConfigFileTest, ImportKeepsTheStationsOwnFileAndExportLeavesItCurrent) {
  std::string chosen = folder_.File("CONFIGHUB_EX.ini");
  std::ofstream(chosen, std::ios::binary)
      << "[HubName]\r\nHUB_0=\\\\.\\imported\r\nPORT_0=1-2\r\n[HUBConnects]\r\nHUB_0=3\r\n";
  HubConfigFile map;
  map.Open(file_);
  map.LearnHub("\\\\.\\old", 4);
  ASSERT_TRUE(map.Import(chosen));
  EXPECT_EQ(map.path(), file_);
  EXPECT_EQ(map.hubs(), std::vector<std::string>{"\\\\.\\imported"});
  // Import also saves: the imported entries are in the station's own file at once, without a call
  // to Save.
  EXPECT_EQ(Value("HubName", "HUB_0"), "\\\\.\\imported");
  EXPECT_EQ(Value("HUBConnects", "HUB_0"), "3");
  EXPECT_EQ(Value("HubName", "PORT_0"), "1-2");

  // A failed import must leave the current lists as they were.
  EXPECT_FALSE(map.Import(folder_.File("missing.ini")));
  EXPECT_EQ(map.hubs(), std::vector<std::string>{"\\\\.\\imported"});

  std::string exported = folder_.File("export.ini");
  ASSERT_TRUE(map.Export(exported));
  EXPECT_EQ(map.path(), file_);
  HubConfigFile copy;
  ASSERT_TRUE(copy.Open(exported));
  EXPECT_EQ(copy.hub_ports(), map.hub_ports());
  EXPECT_EQ(copy.ports(), map.ports());
}

TEST_F(HubConfigFileTest, BlankingEmptiesEveryMapKeyOfTheSectionWhateverItsNumber) {
  static constexpr char kMap[] =
      "[HubName]\r\n"
      "HUB_0=\\\\.\\first\r\n"
      "HUB_20=\\\\.\\twentieth\r\n"
      "hub_31=\\\\.\\lower case\r\n"
      "PORT_3=1-4\r\n"
      "PORT_40=2-1\r\n"
      "PORTTRACE_15=1@2\r\n"
      // A key with a zero byte ends the section's key list: the keys after it are read back
      // all the same.
      "JUNK\0"
      "X=1\r\n"
      "PORTTRACE_1=3@4\r\n"
      "PORTS=kept\r\n"
      "HUB_X=kept\r\n"
      "[HUBConnects]\r\n"
      "HUB_0=7\r\n";
  // The length is passed because the text holds a zero byte that would cut it short; the 1 taken
  // off is the literal's closing zero.
  WriteMap(std::string(kMap, sizeof kMap - 1));
  // This trace stands behind the key with the zero byte. Seeing it loaded first gives the empty
  // slot checked at the end its meaning.
  ASSERT_EQ(Loaded().traces()[1], "3@4");
  ASSERT_TRUE(BlankHubMapKeys(file_));
  // HUB_20 and PORT_40 lie beyond the numbers a small map writes, so blanking has to go by the
  // keys found and not by a fixed range.
  for (const char* key : {"HUB_0", "HUB_20", "HUB_31", "PORT_3", "PORT_40", "PORTTRACE_15"}) {
    EXPECT_EQ(Value("HubName", key), "") << key;
  }
  // PORTS and HUB_X begin like map keys but have no number after an underscore, so they are left
  // alone.
  EXPECT_EQ(Value("HubName", "PORTS"), "kept");
  EXPECT_EQ(Value("HubName", "HUB_X"), "kept");
  // The port counts are in the other section, which blanking does not touch. Without a hub name, a
  // leftover count adds no hub at loading.
  EXPECT_EQ(Value("HUBConnects", "HUB_0"), "7");
  // Nothing comes back at the next load.
  HubConfigFile map = Loaded();
  EXPECT_TRUE(map.hubs().empty());
  EXPECT_EQ(map.ports()[3], "");
  EXPECT_EQ(map.traces()[15], "");
  EXPECT_EQ(map.traces()[1], "");

  EXPECT_FALSE(BlankHubMapKeys(""));
  const std::string missing = folder_.File("missing.dat");
  // With no file there is nothing to blank: the call succeeds and must not create one.
  EXPECT_TRUE(BlankHubMapKeys(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace station
