// The station's flash-part INI reader on small database files written by the tests.
#include "station/settings/flash_ini_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace {

using brisa::fifobuffer;
using station::CFlashIniDatabase;
using station::FlashPartInfo;

// Each section sets up one case: a name without a dash, a value that looks like a header, two IDs
// where one is the prefix of the other, a repeated ID, a name with two dashes, and a part with no
// keys. The last one holds numbers at the edge of 32 bits, -2147483648 and 4294967296 (2 to the
// power 32), and an empty list.
constexpr const char* kDatabase =
    "[General]\n"
    "Note=[A-B] is a value, not a header\n"
    "[Short-98DE]\n"
    "Vendor=Toshiba\n"
    "Die=0\n"
    "Blocks=4096\n"
    "INT=3,17,5\n"
    "[Long-98DE9892]\n"
    "Vendor=Toshiba\n"
    "Blocks=4152\n"
    "Die=2\n"
    "[Again-98DE9892]\n"
    "Vendor=Other\n"
    "[My-Part-2C44]\n"
    "Vendor=Micron\n"
    "Blocks=0\n"
    "[NoKeys-AD01]\n"
    "[Odd-AD02]\n"
    "Die=-2147483648\n"
    "Blocks=4294967296\n"
    "INT=\n";

// Writes the database into a temporary folder anew for each test. folder_ must stay declared
// before path_, because path_ is initialised from it.
class FlashIniDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path());
    // The stream is a temporary that is closed at the end of this statement, so the whole text is
    // in the file before Load reads it. Binary mode keeps each newline a single byte.
    std::ofstream(path_, std::ios::binary) << kDatabase;
    ASSERT_TRUE(db_.Load(path_.c_str()));
  }
  // Gives the ID found, or "(none) " and the buffer's content. Because the buffer starts as
  // "untouched", one text comparison checks both that the search failed and that it left the
  // output alone.
  std::string Found(const char* flash_id) {
    fifobuffer id("untouched");
    if (!db_.FindId(flash_id, &id)) return std::string("(none) ") + id.getString();
    return id.getString();
  }

  platform::testing::TempFolder folder_;
  std::string path_ = folder_.File("FlashDatabase.ini");
  CFlashIniDatabase db_;
};

// A stored ID must be a prefix of the given one, not the other way round: "98D" is the start of
// two stored IDs and still finds nothing.
TEST_F(FlashIniDatabaseTest, FindIdTakesTheLongestPrefix) {
  struct Case {
    const char* flash_id;
    const char* found;
  };
  const Case cases[] = {
      {"98DE98927656", "98DE9892"},
      {"98DE8493", "98DE"},
      // The dash rule: the ID follows the name's last dash, so "My-Part" is found by its ID.
      {"2C44A9", "2C44"},
      {"98D", "(none) untouched"},
      {"", "(none) untouched"},
      {"0000000000", "(none) untouched"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, Found(c.flash_id)) << c.flash_id;
  // The output is optional, so a caller may ask only whether a part exists. A null ID is answered
  // with false.
  EXPECT_TRUE(db_.FindId("98DE98927656"));
  EXPECT_FALSE(db_.FindId(nullptr));
}

// "98DE9892" ends two section names, and the one that comes first in the file, with vendor
// Toshiba, must be returned.
TEST_F(FlashIniDatabaseTest, TheFirstSectionOfAnIdWins) {
  FlashPartInfo info;
  ASSERT_TRUE(db_.GetPartInfo("98DE9892", &info));
  EXPECT_STREQ("Long-98DE9892", info.sectionName.getString());
  EXPECT_STREQ("Toshiba", info.vendor.getString());
  ASSERT_TRUE(db_.GetPartInfo("2C44", &info));
  EXPECT_STREQ("My-Part-2C44", info.sectionName.getString());
  // "[General]" and the value "[A-B]" index no part: their IDs read as unknown parts.
  for (const char* id : {"B", "Note=[A"}) {
    // GetPartInfo succeeds for an unknown ID too, so the empty section name is what shows that
    // there is no such part. "B" and "Note=[A" are the pieces a reader would get by splitting the
    // Note line at its dash. info still holds the previous part here, so the call must also clear
    // it.
    ASSERT_TRUE(db_.GetPartInfo(id, &info)) << id;
    EXPECT_STREQ("", info.sectionName.getString()) << id;
  }
}

// Runs die count, die start and list lookups through one table, each on the part that the case
// makes current.
TEST_F(FlashIniDatabaseTest, NumbersOfTheCurrentPart) {
  struct Case {
    const char* part;
    const char* what;
    bool ok;
    int64_t value;
  };
  // Dies count from 1 and a start is (die - 1) times the block count, where 4152 counts as 8192
  // while 4096 stays as it is. So die 3 of "98DE" starts at 2 * 4096 = 8192, and die 2 of
  // "98DE9892" at 1 * 8192. Die 0 is refused.
  const Case cases[] = {
      {"98DE", "die count", true, 1},      // Die 0 reads as one die
      {"98DE9892", "die count", true, 2},  //
      {"AD01", "die count", false, 0},     // no Die key
      {"AD02", "die count", false, 0},     // the absent marker itself
      {"98DE", "die 3 start", true, 8192},
      {"98DE", "die 1 start", true, 0},
      {"98DE9892", "die 2 start", true, 8192},  // 4152 raised to 8192
      {"2C44", "die 3 start", true, 0},         // Blocks 0
      {"AD01", "die 2 start", false, 0},        // no Blocks key
      {"98DE", "die 0 start", false, 0},
      {"AD02", "die 2 start", true, 4294967296},  // 64-bit values stay whole
      {"98DE", "INT 2", true, 17},
      {"98DE", "INT 4", false, 0},
      {"AD02", "INT 1", false, 0},      // an empty list
      {"AD01", "INT 1", false, 0},      // no list
      {"FFFF", "die count", false, 0},  // a current part the file does not have
  };
  for (const Case& c : cases) {
    // Succeeds even for "FFFF", which the file does not have; only the reads that follow fail.
    ASSERT_TRUE(db_.SetCurrentPart(c.part));
    std::string what = c.what;
    // No case expects -7, so finding it afterwards proves that a failed call left the output
    // alone.
    int64_t value = -7;
    bool ok = false;
    // Must be tested before the last branch, where std::stoi would throw on "count". For "die 3
    // start" substr(4) is "3 start", and stoi stops at the blank and gives 3.
    if (what == "die count") {
      ok = db_.GetDieCount(&value);
    } else if (what.starts_with("INT ")) {
      ok = db_.GetIntListItem(std::stoi(what.substr(4)), &value);
    } else {
      ok = db_.GetDieStartBlock(std::stoi(what.substr(4)), &value);
    }
    EXPECT_EQ(c.ok, ok) << c.part << " " << c.what;
    EXPECT_EQ(c.ok ? c.value : -7, value) << c.part << " " << c.what;
  }
  // An empty ID is refused, unlike an unknown one.
  EXPECT_FALSE(db_.SetCurrentPart(""));
  int64_t value = 0;
  EXPECT_FALSE(db_.GetInt("Blocks", &value));
}

TEST_F(FlashIniDatabaseTest, PartInfoTexts) {
  FlashPartInfo info;
  // Short-98DE has no Feature key, so this old text must be replaced by "" rather than kept.
  info.feature = "stale";
  ASSERT_TRUE(db_.GetPartInfoByFlashId("98DE84930000", &info));
  EXPECT_STREQ("Short-98DE", info.sectionName.getString());
  EXPECT_STREQ("4096", info.blocks.getString());
  EXPECT_STREQ("3,17,5", info.intList.getString());
  EXPECT_STREQ("", info.feature.getString());  // a missing key gives ""
  // Without a record to fill the call still succeeds, for a known and for an unknown ID.
  EXPECT_TRUE(db_.GetPartInfo("98DE", nullptr));
  EXPECT_TRUE(db_.GetPartInfo("FFFF", nullptr));
  // An empty ID, and a full ID that no stored prefix fits, are failures and leave the record as it
  // was. This differs from GetPartInfo with an unknown ID, which succeeds and empties it.
  EXPECT_FALSE(db_.GetPartInfo("", &info));
  EXPECT_FALSE(db_.GetPartInfoByFlashId("1234", &info));
  EXPECT_STREQ("Short-98DE", info.sectionName.getString());
}

// Fills the record from a real part first, so that each field found empty afterwards must have
// been cleared by the second call.
TEST_F(FlashIniDatabaseTest, AnIdTheFileDoesNotHaveGivesAnEmptyRecord) {
  FlashPartInfo info;
  ASSERT_TRUE(db_.GetPartInfo("98DE9892", &info));
  ASSERT_STRNE("", info.vendor.getString());
  ASSERT_TRUE(db_.GetPartInfo("FFFF", &info));
  // Pointers to members let one loop check the fields by name, with no assumption about how the
  // record is laid out.
  const brisa::fifobuffer FlashPartInfo::*fields[] = {
      &FlashPartInfo::sectionName,
      &FlashPartInfo::vendor,
      &FlashPartInfo::flashId,
      &FlashPartInfo::feature,
      &FlashPartInfo::mlc,
      &FlashPartInfo::planes,
      &FlashPartInfo::pageSize,
      &FlashPartInfo::blocks,
      &FlashPartInfo::die,
      &FlashPartInfo::pagesPerBlock,
      &FlashPartInfo::spareSize,
      &FlashPartInfo::columnAddrCycles,
      &FlashPartInfo::rowAddrCycles,
      &FlashPartInfo::cacheSupport,
      &FlashPartInfo::copyBackSupport,
      &FlashPartInfo::multiPlane,
      &FlashPartInfo::deviceReadyStatusBit,
      &FlashPartInfo::cmdPassFailStatusBit,
      &FlashPartInfo::interfaceKind,
      &FlashPartInfo::timingSet,
      &FlashPartInfo::setTiming,
      &FlashPartInfo::plm,
      &FlashPartInfo::intList,
      &FlashPartInfo::pjm,
  };
  // Catches an entry dropped from or added to the list above. It does not notice a new field in
  // FlashPartInfo, which has to be added by hand.
  static_assert(sizeof fields / sizeof fields[0] == 24);
  for (auto field : fields) EXPECT_STREQ("", (info.*field).getString());
}

// A read-ID record: A chips per group, B groups, L-byte IDs.
std::vector<uint8_t> IdRecord(uint8_t per_group, uint8_t groups,
                              const std::vector<std::vector<uint8_t>>& ids) {
  // The layout is three header bytes, one skipped byte per group, then the IDs group after group.
  // Two groups of two chips with 4-byte IDs take 3 + 2 + 16 = 21 bytes. The length comes from the
  // first ID, so the IDs of a record must be equally long; with no IDs it is 0.
  std::vector<uint8_t> record = {per_group, groups,
                                 static_cast<uint8_t>(ids.empty() ? 0 : ids[0].size())};
  // Not zero, so a reader that took these bytes for the start of an ID would find no part.
  record.insert(record.end(), groups, 0xA5);  // the skipped bytes
  for (const auto& id : ids) record.insert(record.end(), id.begin(), id.end());
  return record;
}

// A group counts when its first chip has a part, so an empty first chip in the second group leaves
// groups at 1. Chips are not added up over groups: two full groups of two give 2, and an empty
// first group followed by a full one gives 1. Two different parts make the match fail, with the
// counts reached so far still handed out.
TEST_F(FlashIniDatabaseTest, MatchFlashIdCountsChipsAndGroups) {
  const std::vector<uint8_t> kLong = {0x98, 0xDE, 0x98, 0x92};
  const std::vector<uint8_t> kShort = {0x98, 0xDE, 0x84, 0x93};
  const std::vector<uint8_t> kNone = {0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    bool ok;
    const char* part;
    int chips;
    int groups;
  };
  const Case cases[] = {
      {"two groups of two chips", IdRecord(2, 2, {kLong, kLong, kLong, kLong}), true, "98DE9892", 2,
       2},
      {"an empty chip in the first group", IdRecord(2, 2, {kLong, kNone, kLong, kLong}), true,
       "98DE9892", 1, 2},
      {"the first group empty", IdRecord(2, 2, {kNone, kNone, kLong, kLong}), true, "98DE9892", 1,
       1},
      {"second group's first chip empty", IdRecord(2, 2, {kLong, kLong, kNone, kLong}), true,
       "98DE9892", 2, 1},
      {"two different parts", IdRecord(2, 2, {kLong, kLong, kShort, kLong}), false, "", 2, 1},
      {"no chip has a part", IdRecord(2, 2, {kNone, kNone, kNone, kNone}), false, "", 0, 0},
      {"a record of no groups", IdRecord(4, 0, {}), false, "", 0, 0},
  };
  for (const Case& c : cases) {
    // "2C44" has no Die key and "98DE9892" has Die=2, so the die count read at the end tells which
    // of them is current after the match.
    ASSERT_TRUE(db_.SetCurrentPart("2C44"));
    // A failed match must replace this with "", and the -1 values must be overwritten in each case
    // as well.
    fifobuffer part("stale");
    int chips = -1;
    int groups = -1;
    EXPECT_EQ(c.ok, db_.MatchFlashId(c.record.data(), c.record.size(), &part, &chips, &groups))
        << c.name;
    EXPECT_STREQ(c.part, part.getString()) << c.name;
    EXPECT_EQ(c.chips, chips) << c.name;
    EXPECT_EQ(c.groups, groups) << c.name;
    int64_t dies = 0;
    // The match becomes the current part; a failed one leaves it.
    EXPECT_EQ(c.ok ? 2 : 0, db_.GetDieCount(&dies) ? dies : 0) << c.name;
  }
}

// The sizes in the header are checked against the bytes given. A refused record gives an empty
// part and zero counts instead of leaving the outputs alone.
TEST_F(FlashIniDatabaseTest, MatchFlashIdRefusesRecordsShorterThanTheyClaim) {
  const std::vector<uint8_t> whole = IdRecord(2, 2,
                                              {{0x98, 0xDE, 0x98, 0x92},
                                               {0x98, 0xDE, 0x98, 0x92},
                                               {0x98, 0xDE, 0x98, 0x92},
                                               {0x98, 0xDE, 0x98, 0x92}});
  // Cut inside the header, inside the skipped bytes and inside the last ID; then A, B and L
  // raised one at a time past the bytes there are.
  std::vector<std::vector<uint8_t>> refused = {
      {2, 2},
      std::vector<uint8_t>(whole.begin(), whole.begin() + 4),
      std::vector<uint8_t>(whole.begin(), whole.end() - 1),
  };
  // The whole record has 21 bytes. Raising the first field from 2 to 3 claims 5 + 24 = 29, the
  // second 6 + 24 = 30, and the third, from 4 to 5, claims 5 + 20 = 25.
  for (size_t field = 0; field < 3; ++field) {
    std::vector<uint8_t> raised = whole;
    raised[field] = static_cast<uint8_t>(raised[field] + 1);
    refused.push_back(raised);
  }
  for (size_t i = 0; i < refused.size(); ++i) {
    fifobuffer part("stale");
    int chips = -1;
    int groups = -1;
    EXPECT_FALSE(db_.MatchFlashId(refused[i].data(), refused[i].size(), &part, &chips, &groups))
        << "record " << i;
    EXPECT_STREQ("", part.getString()) << "record " << i;
    EXPECT_EQ(0, chips) << "record " << i;
    EXPECT_EQ(0, groups) << "record " << i;
  }
  fifobuffer part;
  int chips = 0;
  int groups = 0;
  // The uncut record is accepted, so the refusals above come from the lengths. A null output or
  // null data is refused whatever the size says.
  EXPECT_TRUE(db_.MatchFlashId(whole.data(), whole.size(), &part, &chips, &groups));
  EXPECT_FALSE(db_.MatchFlashId(whole.data(), whole.size(), nullptr, &chips, &groups));
  EXPECT_FALSE(db_.MatchFlashId(nullptr, whole.size(), &part, &chips, &groups));
}

// Tells three failures apart: a file that is not there keeps the loaded parts, a path that exists
// but is a folder drops them, and a file removed after loading makes matching fail.
TEST(FlashIniDatabaseLoad, MissingUnreadableAndRemovedFiles) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string path = folder.File("FlashDatabase.ini");
  std::ofstream(path) << "[P-AB]\nDie=4\n";
  CFlashIniDatabase db;
  ASSERT_TRUE(db.Load(path.c_str()));
  ASSERT_TRUE(db.SetCurrentPart("AB"));

  // A missing file changes nothing.
  EXPECT_FALSE(db.Load(folder.File("absent.ini").c_str()));
  EXPECT_FALSE(db.Load(nullptr));
  int64_t dies = 0;
  // The part set before the two failed loads is still current and still readable.
  EXPECT_TRUE(db.GetDieCount(&dies));
  EXPECT_EQ(4, dies);

  // One that cannot be read forgets the parts.
  EXPECT_FALSE(db.Load(folder.path().c_str()));
  // "AB01" begins with the stored ID "AB", so it would be found if the parts were still known.
  EXPECT_FALSE(db.FindId("AB01"));
  EXPECT_FALSE(db.GetDieCount(&dies));

  // Matching needs the file still there.
  ASSERT_TRUE(db.Load(path.c_str()));
  std::filesystem::remove(path);
  // A complete record: one chip, one group, 2-byte IDs, one skipped byte, then the ID AB01, which
  // fits part "AB". Only the removed file can make the match fail.
  const uint8_t record[] = {1, 1, 2, 0, 0xAB, 0x01};
  fifobuffer part("stale");
  int chips = -1;
  int groups = -1;
  // Here the outputs keep their old values, unlike with a record that is too short.
  EXPECT_FALSE(db.MatchFlashId(record, sizeof record, &part, &chips, &groups));
  EXPECT_STREQ("stale", part.getString());
  EXPECT_EQ(-1, chips);
}

// Works on the text alone, so no database is loaded. Items count from 1, and value still holds 17
// at the end because the failed calls do not write to it.
TEST(FlashIniDatabaseList, GetListItem) {
  CFlashIniDatabase db;
  int64_t value = -1;
  EXPECT_TRUE(db.GetListItem("3,17,5", 2, &value));
  EXPECT_EQ(17, value);
  EXPECT_FALSE(db.GetListItem("3,17,5", 4, &value));
  EXPECT_FALSE(db.GetListItem("", 1, &value));
  EXPECT_FALSE(db.GetListItem(nullptr, 1, &value));
  EXPECT_FALSE(db.GetListItem("3", 1, nullptr));
  EXPECT_EQ(17, value);
}

}  // namespace
