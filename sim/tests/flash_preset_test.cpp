// Drives whose flash is a part of the station's part database: the chip IDs the flash map
// answers, drive.ini's keys for them, the tool's part choices, and stations made with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brisa/fifobuffer.h"
#include "flash_preset.h"
#include "hollin.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"
#include "sim_test_support.h"
#include "station/settings/flash_ini_database.h"
#include "station_command.h"

namespace sim {
namespace {

using platform::DataDirection;

// Namespace-scope objects in one source file are initialised in order of declaration, so this must
// stay above kDatabase, which is built from it.
const std::string kData = simdrive::DefaultStationData();
const std::string kDatabase = kData + "/FlashDatabase.ini";

// A drive in its execute firmware with two channels and two chip enables.
DriveConfig TwoByTwo() {
  DriveConfig config;
  config.initial_state = ControllerState::kExecuteFirmware;
  config.flash = FlashGeometry{2, 2, 1, 2, 8, 4, 2048, 64};
  return config;
}

// Gives two upper-case digits per byte, high half first, so {0x98, 0xDE} becomes "98DE". The
// expected IDs are compared as text, so the letter case matters.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

class FlashMapTest : public testing::FlowTest {
 protected:
  // Drops the fixture's hold on the current drive. The tests that loop over cases call it at the
  // end of each round, before Map opens the next drive.
  void CloseDrives() override { drive_.reset(); }

  // The flash map as the device library asks for it: 8-byte IDs, 1024 bytes.
  std::vector<uint8_t> Map(const DriveConfig& config) {
    std::string reason;
    const std::string folder = CreateDrive(config);
    drive_ = Drive::Open(folder, &reason);
    // Map returns a value, so it cannot use ASSERT. When opening fails it reports that and returns
    // the filler bytes; callers check HasFailure before they trust the map.
    EXPECT_NE(nullptr, drive_) << reason;
    // The filler is not zero because zeros are a real answer here: they pad short IDs and stand
    // for chips that are absent.
    std::vector<uint8_t> map(1024, 0xEE);
    if (drive_ == nullptr) return map;
    Answer answer = testing::Run(
        *drive_, testing::VendorBlock(1, 1, "NAND", {{3, 4}, {8, 0x04}, {10, 4}, {11, 8}}),
        DataDirection::kIn, map);
    EXPECT_EQ(0, answer.scsi_status);
    return map;
  }

  std::shared_ptr<Drive> drive_;
};

// The map: channels, chip-enable slots, ID length, the slots in use, then (e x C + c) x L.
TEST_F(FlashMapTest, ChipIdsOfPlainNoFlashAndTwoPartDrives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> chip_id;
    std::vector<uint8_t> second;
    std::vector<std::string> ids;  // CE0/CH0, CE0/CH1, CE1/CH0, CE1/CH1
    uint8_t in_use;
  };
  // Each ID fills exactly eight bytes. Six-byte IDs gain two zero bytes, while the nine-byte
  // second ID loses its last byte, 0x33. The second part takes both channels of the last chip
  // enable, not just one chip.
  const Case cases[] = {
      {"a six-byte ID ends in zeros",
       {0x98, 0xDE, 0x98, 0x92, 0x76, 0x56},
       {},
       {"98DE989276560000", "98DE989276560000", "98DE989276560000", "98DE989276560000"},
       1},
      {"no flash", {}, {}, std::vector<std::string>(4, "0000000000000000"), 0},
      {"a second part on the last chip enable",
       {0x98, 0xDE, 0x98, 0x92, 0x76, 0x56},
       {0xAD, 0xDE, 0x94, 0xDA, 0x74, 0xC4, 0x11, 0x22, 0x33},
       {"98DE989276560000", "98DE989276560000", "ADDE94DA74C41122", "ADDE94DA74C41122"},
       1},
  };
  for (const Case& c : cases) {
    DriveConfig config = TwoByTwo();
    config.flash.chip_id = c.chip_id;
    config.flash.second_chip_id = c.second;
    std::vector<uint8_t> map = Map(config);
    ASSERT_FALSE(HasFailure()) << c.name;
    // Three header bytes, then one byte for each of the four slots: the drive's two chip enables
    // hold in_use and the other two slots hold 0. That is why the IDs start at 3 + 4 = 7.
    EXPECT_EQ((std::vector<uint8_t>{2, 4, 8, c.in_use, c.in_use, 0, 0}),
              std::vector<uint8_t>(map.begin(), map.begin() + 7))
        << c.name;
    // Chips are numbered by chip enable first: chip 2 is channel 0 of chip enable 1, and its ID
    // starts at 7 + 2 x 8 = 23.
    for (size_t chip = 0; chip < 4; ++chip) {
      EXPECT_EQ(c.ids[chip], Hex(map.data() + 7 + chip * 8, 8)) << c.name << " chip " << chip;
    }
    CloseDrives();
  }
}

TEST(FlashChipIdFile, KeysRoundTripAndRefusals) {
  platform::testing::TempFolder folder;
  DriveConfig config = TwoByTwo();
  config.flash.chip_id = {0x2C, 0x84, 0x64};
  config.flash.second_chip_id = {0x89, 0x84};
  std::string reason;
  ASSERT_TRUE(CreateDrive(folder.File("two"), config, &reason)) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.File("two"), &loaded, &reason)) << reason;
  EXPECT_EQ(config, loaded);
  // Both IDs have to go, since a second part without a first is refused. The empty ID must survive
  // the file as "no flash" and not turn into the default chip that an absent key gives.
  config.flash.chip_id.clear();
  config.flash.second_chip_id.clear();
  ASSERT_TRUE(CreateDrive(folder.File("none"), config, &reason)) << reason;
  ASSERT_TRUE(LoadDriveConfig(folder.File("none"), &loaded, &reason)) << reason;
  EXPECT_TRUE(loaded.flash.chip_id.empty());
  // A plain drive's file has no chip ID key and reads as the simulator's own chip.
  ASSERT_TRUE(CreateDrive(folder.File("plain"), DriveConfig(), &reason)) << reason;
  // Searching for the bare word also rules out the second part's key, whose name contains it.
  EXPECT_EQ(std::string::npos, testing::ReadFile(folder.File("plain/drive.ini")).find("chip_id"));

  struct Refused {
    const char* name;
    std::vector<uint8_t> chip_id;
    std::vector<uint8_t> second;
    uint32_t chip_enables;
    const char* reason;
  };
  // Each entry breaks one rule: 17 bytes is one above the limit, a second part needs a chip enable
  // left for the first, and it cannot stand without a first part.
  const Refused refused[] = {
      {"17 ID bytes", std::vector<uint8_t>(17, 1), {}, 2, "chip_id: a chip answers at most 16"},
      {"a second part on one chip enable", {1}, {2}, 1, "second_chip_id"},
      {"a second part without a first", {}, {2}, 2, "second_chip_id"},
  };
  for (const Refused& r : refused) {
    DriveConfig bad = TwoByTwo();
    bad.flash.chip_id = r.chip_id;
    bad.flash.second_chip_id = r.second;
    bad.flash.chip_enables = r.chip_enables;
    EXPECT_FALSE(ValidateDriveConfig(bad, &reason)) << r.name;
    EXPECT_NE(std::string::npos, reason.find(r.reason)) << r.name << ": " << reason;
  }
  // A drive.ini whose chip ID is not hexadecimal pairs.
  std::string text = testing::ReadFile(folder.File("two/drive.ini"));
  // An odd number of digits, digits that are not hexadecimal, and no value at all. Each is put
  // into a fresh copy of the good file's text, so the changes do not add up.
  for (const char* bad_id : {"2C846", "2C84ZZ", ""}) {
    std::string changed = text;
    size_t at = changed.find("chip_id = 2C8464");
    ASSERT_NE(std::string::npos, at);
    // The 16 characters are the ten of "chip_id = " and the six digits, so the old value goes
    // entirely and the rest of the file stays as written.
    changed.replace(at, 16, std::string("chip_id = ") + bad_id);
    testing::WriteFile(folder.File("two/drive.ini"), changed);
    EXPECT_FALSE(LoadDriveConfig(folder.File("two"), &loaded, &reason)) << bad_id;
  }
}

// A drive made from a database part is identified as that part by both of the station's
// readers, through the map its controller answers.
class PresetDriveTest : public FlashMapTest {};

// Each choice is applied to a configuration, a drive is made from it and its map is read back. One
// reader gets the whole map; the other gets only the first chip's ID as text. Their results are
// then held against the case and the configuration, so an error in any of these steps shows.
TEST_F(PresetDriveTest, TheMapOfAPresetDriveNamesItsPart) {
  struct Case {
    const char* choice;
    bool matched;
    const char* part;  // the part id MatchFlashId gives; "" when none
    int chips, groups;
  };
  // A choice can be a part's name, an ID in either letter case, two parts joined by "+", or
  // "none". The mixed drive matches no single part, yet its counts are still reported as 2 chips
  // and 1 group; the drive without flash reports zeros.
  const Case cases[] = {
      {"TH128M2D", true, "98DE9892", 2, 2},
      {"98de8493", true, "98DE", 2, 2},  // by ID, letter case ignored
      {"8984643CA90C", true, "8984643CA90C", 2, 2},
      {"ta19tb16", true, "983A98A3", 2, 2},
      {"none", false, "", 0, 0},
      {"98DE9892+ADDE94DA", false, "", 2, 1},
  };
  HLN_HANDLE hollin = HLN_Initialize(kDatabase.c_str(), (kData + "/PNIndex.ini").c_str());
  station::CFlashIniDatabase ini;
  ASSERT_TRUE(ini.Load(kDatabase.c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    DriveConfig config = TwoByTwo();
    std::string error;
    ASSERT_TRUE(simdrive::ApplyFlashChoice(kDatabase, c.choice, &config, &error)) << error;
    std::vector<uint8_t> map = Map(config);
    ASSERT_FALSE(HasFailure());
    // The text "stale" and the two -1 values are results no case expects, so they show that the
    // call sets all three outputs even when it finds no match.
    brisa::fifobuffer part("stale");
    int chips = -1;
    int groups = -1;
    EXPECT_EQ(c.matched, ini.MatchFlashId(map.data(), map.size(), &part, &chips, &groups));
    EXPECT_STREQ(c.part, part.getString());
    EXPECT_EQ(c.chips, chips);
    EXPECT_EQ(c.groups, groups);

    // The first chip's ID text through the library, and the array's geometry from its record.
    HLN_FLASH_INFO record;
    const std::string first_chip = Hex(map.data() + 7, 8);
    // Wrapped in std::string so that the text is compared and not the pointers. An all-zero ID
    // must find no record, and the configuration's own ID stays zero too.
    if (std::string(c.choice) == "none") {
      EXPECT_EQ(0, HLN_GetFlashInfoByID(hollin, first_chip.c_str(), &record));
      EXPECT_EQ((std::array<uint8_t, 4>{}), config.id);
    } else {
      ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin, first_chip.c_str(), &record));
      // The record's ID may be shorter than the 16 digits read from the map, so it is compared
      // with as many leading digits as it has.
      EXPECT_EQ(record.flashId, first_chip.substr(0, strlen(record.flashId)));
      // For the mixed choice these are the first part's values, because first_chip comes from chip
      // enable 0 and the second part sits on the last one.
      EXPECT_EQ(record.blocks, config.flash.blocks);
      EXPECT_EQ(record.pageSize, config.flash.page_size);
      EXPECT_EQ(record.spareSize, config.flash.spare_size);
      EXPECT_EQ(record.pagesPerBlock, config.flash.pages_per_block);
      EXPECT_EQ(record.dieCount, config.flash.dies);
      EXPECT_EQ(record.planeCount, config.flash.planes);
      EXPECT_EQ(map[7], config.id[0]);  // the controller's first identification byte
    }
    CloseDrives();
  }
  HLN_Destroy(hollin);
}

TEST(FlashPresetChoice, RefusedChoicesNameTheirCause) {
  struct Case {
    std::string database;
    const char* choice;
    const char* cause;
  };
  // In the "names one part twice" case the same part is given once by name and once by ID, so
  // duplicates must be found after the lookup and not by comparing texts. A trailing "+" leaves an
  // empty second choice, which is refused like an unknown part.
  const Case cases[] = {
      // The parts there are listed: the first and the last of the database.
      {kDatabase, "C0FFEE", "no part of"},
      {kDatabase, "C0FFEE", "its parts are SM32G2M, "},
      {kDatabase, "C0FFEE", ", SD256T4"},
      {kDatabase, "TH128M2D+98DE98927656", "names one part twice"},
      {kDatabase, "TH128M2D+", "no part of"},
      {kData + "/absent.ini", "TH128M2D", "cannot read the part database"},
  };
  for (const Case& c : cases) {
    DriveConfig config;
    // Kept to show that a refused choice leaves the configuration as it was, including when the
    // first of two parts was found and the second was not.
    const DriveConfig before = config;
    std::string error;
    EXPECT_FALSE(simdrive::ApplyFlashChoice(c.database, c.choice, &config, &error)) << c.choice;
    EXPECT_NE(std::string::npos, error.find(c.cause)) << c.choice << ": " << error;
    EXPECT_EQ(before, config) << c.choice;
  }
}

// Reads in binary so that line endings are compared as they are. A file that cannot be opened
// gives an empty text rather than an error.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PresetStation, DrivesTakeTheChoicesInTurnAndTheStationGetsItsData) {
  platform::testing::TempFolder folder;
  const std::string station = folder.File("station");
  std::string target;
  StationLayout layout;
  std::string error;
  const std::vector<std::string> args = {station,
                                         "--hubs",
                                         "1",
                                         "--ports",
                                         "4",
                                         "--drives",
                                         "4",
                                         "--state",
                                         "booted",
                                         "--flash",
                                         "TH128M2D,none,98DE9892+ADDE94DA"};
  ASSERT_TRUE(simdrive::ParseStationLayout(args, &target, &layout, &error)) << error;
  ASSERT_TRUE(CreateStationLayout(target, layout, &error)) << error;

  // Three choices are spread over four drives, so the fourth drive starts again with the first
  // choice. The third shows just its first part here; its second part is checked in the loop.
  const char* expected_ids[] = {"98DE98927656", "none", "98DE98927656", "98DE98927656"};
  for (int d = 1; d <= 4; ++d) {
    SCOPED_TRACE(d);
    DriveConfig config;
    ASSERT_TRUE(LoadDriveConfig(station + "/drives/drive0" + std::to_string(d), &config, &error))
        << error;
    EXPECT_EQ(ControllerState::kBooted, config.initial_state);
    EXPECT_EQ(expected_ids[d - 1], config.flash.chip_id.empty() ? std::string("none")
                                                                : Hex(config.flash.chip_id.data(),
                                                                      config.flash.chip_id.size()));
    EXPECT_EQ(d == 3, !config.flash.second_chip_id.empty());
  }
  // The station data, every file of it, as the repository holds it.
  size_t files = 0;
  // Walks the source folder and looks up each file in the station, so a file that was not copied
  // shows up as a difference if it has any content.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kData)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(entry.path(), kData);
    EXPECT_EQ(FileText(entry.path().string()), FileText((station / relative).string())) << relative;
    ++files;
  }
  // Without a minimum count, an empty data folder would let the loop compare nothing and the test
  // still pass.
  EXPECT_GE(files, 2u);
}

TEST(PresetStation, WithoutDataOrWithAMissingDataFolder) {
  platform::testing::TempFolder folder;
  std::string target;
  StationLayout layout;
  std::string error;
  ASSERT_TRUE(simdrive::ParseStationLayout(
      {{folder.File("bare"), "--drives", "1", "--hubs", "0", "--data", "none"}}, &target, &layout,
      &error))
      << error;
  ASSERT_TRUE(CreateStationLayout(target, layout, &error)) << error;
  // With "none" as the data folder the station is still made, but without a part database.
  EXPECT_FALSE(std::filesystem::exists(folder.File("bare/FlashDatabase.ini")));

  ASSERT_TRUE(simdrive::ParseStationLayout(
      {{folder.File("lost"), "--drives", "1", "--data", folder.File("absent")}}, &target, &layout,
      &error))
      << error;
  // The missing folder got through parsing; it is creating the station that fails. An unknown part
  // or state, by contrast, is refused while the command line is parsed.
  EXPECT_FALSE(CreateStationLayout(target, layout, &error));
  EXPECT_NE(std::string::npos, error.find("station data folder")) << error;

  EXPECT_FALSE(simdrive::ParseStationLayout({{folder.File("x"), "--flash", "C0FFEE"}}, &target,
                                            &layout, &error));
  EXPECT_NE(std::string::npos, error.find("no part of")) << error;
  EXPECT_FALSE(simdrive::ParseStationLayout({{folder.File("x"), "--state", "awake"}}, &target,
                                            &layout, &error));
}

// Without a flash choice a station is one the station programs produce as it stands: ZE270 drives
// of the simulator's small part, the part in the station's database (once, however often it is
// added) and found there by the drive's own chip ID through the station's two part readers, and
// a setting file that sorts by blocks and is otherwise the station data's.
TEST(PresetStation, WithoutAChoiceTheDrivesCarryAPartOfTheStationsDatabase) {
  platform::testing::TempFolder folder;
  const std::string station = folder.File("station");
  std::string target;
  StationLayout layout;
  std::string error;
  bool simulated = false;
  ASSERT_TRUE(
      simdrive::ParseStationLayout({{station, "--hubs", "1", "--ports", "4", "--drives", "2"}},
                                   &target, &layout, &error, &simulated))
      << error;
  // Set by the parser when no flash choice is given. The part itself is added by the separate
  // calls below, which come after the station is created because they change its database.
  EXPECT_TRUE(simulated);
  ASSERT_TRUE(CreateStationLayout(target, layout, &error)) << error;
  ASSERT_TRUE(simdrive::AddSimulatedPart(target, &error)) << error;
  // The repeated call must succeed as well and leave the database with a single copy of the part.
  ASSERT_TRUE(simdrive::AddSimulatedPart(target, &error)) << error;

  const std::string database = station + "/FlashDatabase.ini";
  const std::string text = FileText(database);
  const std::string section = "[SIMH64M2-ADD7943276]";
  ASSERT_NE(std::string::npos, text.find(section));
  // The first and the last place of the heading are the same only if it occurs once.
  EXPECT_EQ(text.find(section), text.rfind(section)) << "the part was added twice";
  // The original database has to be the unbroken start of the new one, so the part may only be
  // appended.
  EXPECT_EQ(0u, text.find(FileText(kDatabase))) << "the station data's parts changed";

  HLN_HANDLE hollin = HLN_Initialize(database.c_str(), (station + "/PNIndex.ini").c_str());
  station::CFlashIniDatabase ini;
  ASSERT_TRUE(ini.Load(database.c_str()));
  for (const char* drive : {"/drives/drive01", "/drives/drive02"}) {
    SCOPED_TRACE(drive);
    DriveConfig config;
    ASSERT_TRUE(LoadDriveConfig(station + drive, &config, &error)) << error;
    EXPECT_EQ("ZE270", config.model);
    EXPECT_TRUE(config.pm_locked);
    const std::string id = Hex(config.flash.chip_id.data(), config.flash.chip_id.size());
    // Six bytes, while the heading above names the first five, ADD7943276. The lookups below use
    // the full ID and must still find the part.
    EXPECT_EQ("ADD794327656", id);
    HLN_FLASH_INFO record;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin, id.c_str(), &record));
    EXPECT_EQ(record.blocks, config.flash.blocks);
    EXPECT_EQ(record.pagesPerBlock, config.flash.pages_per_block);
    EXPECT_EQ(record.pageSize, config.flash.page_size);
    EXPECT_EQ(record.planeCount, config.flash.planes);
    brisa::fifobuffer found;
    EXPECT_TRUE(ini.FindId(id.c_str(), &found));
  }
  HLN_Destroy(hollin);

  // The setting file differs from the station data's in its sorting mode alone.
  std::istringstream made(FileText(station + "/setting_file/setting.dat"));
  std::istringstream data(FileText(kData + "/setting_file/setting.dat"));
  std::string made_line;
  std::string data_line;
  std::vector<std::string> changed;
  // Compares the files line by line at the same position, keeping the new station's version of
  // each line that differs.
  while (std::getline(made, made_line) && std::getline(data, data_line)) {
    if (made_line != data_line) changed.push_back(made_line);
  }
  EXPECT_FALSE(std::getline(made, made_line) || std::getline(data, data_line));
  ASSERT_EQ(1u, changed.size());
  // Position 0 means the changed line begins with the setting, not merely that it contains it.
  EXPECT_EQ(0u, changed[0].find("SortingMode=1")) << changed[0];
}

// Counts that make no station and models outside the controller family are the command line's
// fault, told with what it may take; nothing is made.
TEST(PresetStation, CommandLinesThatMakeNoStationAreRefused) {
  platform::testing::TempFolder folder;
  const std::string station = folder.File("station");
  struct Case {
    std::vector<std::string> args;
    const char* cause;
  };
  // One hub with four ports cannot take 40 drives. The unknown model appears twice to check both
  // ends of the message: the start of the list of models, and its end with the refused name in
  // quotes.
  const Case cases[] = {
      {{station, "--hubs", "1", "--ports", "4", "--drives", "40"}, "40 drives do not fit"},
      {{station, "--model", "ZE999"}, "(ZE110, ZE120, ZE130, ZE150, ZE170, ZE210, ZE210D"},
      {{station, "--model", "ZE999"}, "ZE270), not \"ZE999\""},
      {{station, "--flash", "NOPE"}, "its parts are "},
  };
  for (const Case& c : cases) {
    std::string target;
    StationLayout layout;
    std::string error;
    EXPECT_FALSE(simdrive::ParseStationLayout(c.args, &target, &layout, &error)) << c.cause;
    EXPECT_NE(std::string::npos, error.find(c.cause)) << error;
  }
  // Only the parser has run, so this shows that parsing by itself leaves no station folder behind.
  EXPECT_FALSE(std::filesystem::exists(station));
}

}  // namespace
}  // namespace sim
