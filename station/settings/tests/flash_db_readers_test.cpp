// The station's sample part database read through both readers: the flash-part database library
// and the station's own INI reader name the same part, with the same numbers, for every part.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hollin.h"
#include "platform/profile.h"
#include "station/settings/flash_ini_database.h"

// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace flash_db_readers_test {
namespace {

using brisa::fifobuffer;
using station::CFlashIniDatabase;
using station::FlashPartInfo;

// Both readers and the raw helpers below work on this one file, so a difference between results
// comes from the readers and not from the data.
const std::string kDatabase = std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini";
const std::string kPnIndex = std::string(STATION_DATA_FOLDER) + "/PNIndex.ini";

// Walks a list of zero-terminated names that ends with an empty one. For "A", "BC" the buffer
// holds A 0 B C 0 0: the step is 2, then 3, and lands on the closing zero. The buffer starts
// zeroed, so a call that writes nothing gives an empty list.
std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<char> buffer(1 << 16);
  platform::GetPrivateProfileSectionNames(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                          path.c_str());
  std::vector<std::string> names;
  // The step uses the name just added; the increment runs after the body, so names is not empty
  // here.
  for (const char* at = buffer.data(); *at != '\0'; at += names.back().size() + 1) {
    names.emplace_back(at);
  }
  return names;
}

// The raw text of a key, which the readers' results are measured against. A missing key gives "",
// so it shows up as a failed comparison.
std::string Key(const std::string& section, const char* key) {
  char value[256] = {};
  platform::GetPrivateProfileString(section.c_str(), key, "", value, sizeof value,
                                    kDatabase.c_str());
  return value;
}

// GoogleTest builds a new fixture for each test, so the current part that one test sets in ini_
// does not reach the next.
class SampleDatabase : public ::testing::Test {
 protected:
  // The handle is opened by its member initialiser, before this runs. A fatal failure here keeps
  // the test body from running without a usable reader.
  void SetUp() override {
    ASSERT_NE(nullptr, hollin_);
    ASSERT_TRUE(ini_.Load(kDatabase.c_str())) << kDatabase;
  }
  void TearDown() override { HLN_Destroy(hollin_); }

  HLN_HANDLE hollin_ = HLN_Initialize(kDatabase.c_str(), kPnIndex.c_str());
  CFlashIniDatabase ini_;
};

// Takes each section's own FlashID and looks it up in both readers, then compares names, vendor
// and numbers field by field.
TEST_F(SampleDatabase, EveryPartByItsFullIdIsTheSameThroughBothReaders) {
  std::vector<std::string> sections = SectionNames(kDatabase);
  // Keeps the loop from passing on an empty or badly shortened file.
  ASSERT_GE(sections.size(), 25u);
  for (const std::string& section : sections) {
    SCOPED_TRACE(section);
    const std::string flash_id = Key(section, "FlashID");
    // The ID is what follows the last dash: in "Name-98DE" the dash is at 4, so substr(5) gives
    // "98DE", and the part text compared below is "Name". Without a dash, npos + 1 wraps to 0 and
    // the whole name is taken as the ID.
    const std::string id = section.substr(section.rfind('-') + 1);
    // Searching backwards from position 0 can only match at the start, so 0 means "is a prefix"
    // and anything else is npos.
    ASSERT_EQ(0u, flash_id.rfind(id, 0)) << "the full ID begins with the section's prefix";

    HLN_FLASH_INFO record;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin_, flash_id.c_str(), &record));
    EXPECT_EQ(Key(section, "Vendor"), record.vendor);
    EXPECT_EQ(flash_id, record.flashId);
    EXPECT_EQ(section.substr(0, section.rfind('-')), record.partText);

    FlashPartInfo info;
    ASSERT_TRUE(ini_.GetPartInfoByFlashId(flash_id.c_str(), &info));
    EXPECT_EQ(section, info.sectionName.getString());
    EXPECT_EQ(std::string(record.vendor), info.vendor.getString());
    fifobuffer found;
    // The full ID must lead back to this section's own prefix, not to a shorter one of another
    // section that also fits.
    ASSERT_TRUE(ini_.FindId(flash_id.c_str(), &found));
    EXPECT_EQ(id, found.getString());

    // The getters below take no part argument; they read from the part set here.
    ASSERT_TRUE(ini_.SetCurrentPart(found.getString()));
    int64_t blocks = 0, page = 0, spare = 0, pages = 0, dies = 0, retry = 0, variant = 0;
    ASSERT_TRUE(ini_.GetInt("Blocks", &blocks));
    ASSERT_TRUE(ini_.GetInt("PageSize", &page));
    ASSERT_TRUE(ini_.GetInt("Sparesize", &spare));
    ASSERT_TRUE(ini_.GetInt("Pagesperblock", &pages));
    ASSERT_TRUE(ini_.GetDieCount(&dies));
    // List items count from 1. The fourth item of INT must equal the library's retry type and the
    // sixth its cell variant, so each part's list needs at least six items.
    ASSERT_TRUE(ini_.GetIntListItem(4, &retry));
    ASSERT_TRUE(ini_.GetIntListItem(6, &variant));
    EXPECT_EQ(blocks, record.blocks);
    EXPECT_EQ(page, record.pageSize);
    EXPECT_EQ(spare, record.spareSize);
    EXPECT_EQ(pages, record.pagesPerBlock);
    EXPECT_EQ(dies, record.dieCount);
    EXPECT_EQ(retry, record.readRetryType);
    EXPECT_EQ(variant, record.cellVariant);
    // Part names stay short enough for the record's nine characters.
    EXPECT_LE(section.rfind('-'), 9u);
  }
}

// What the station's rules test for is in the sample: parts and IDs they name, retry types,
// variants, block counts.
TEST_F(SampleDatabase, HoldsThePartsTheStationRulesName) {
  // An ID both as the lookup input and as the label of a failure.
  struct Case {
    const char* flash_id;
    const char* vendor;
    int blocks;  // -1: any
  };
  const Case named[] = {
      {"8984643CA90C", "Intel", 2096}, {"8984643CA50C", "Intel", -1},
      {"2C84643CA9", "Micron", -1},    {"2CA4E53CA9", "Micron", -1},
      {"98DE98927656", "Toshiba", -1}, {"98DE8493", "Toshiba", -1},
  };
  for (const Case& c : named) {
    HLN_FLASH_INFO record;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin_, c.flash_id, &record)) << c.flash_id;
    EXPECT_STREQ(c.vendor, record.vendor) << c.flash_id;
    if (c.blocks >= 0) {
      EXPECT_EQ(c.blocks, record.blocks) << c.flash_id;
    }
  }
  // The first ID begins with both "98DE" and "98DE9892", and the longer prefix wins. The second
  // differs from the fifth digit on, so only "98DE" is left.
  fifobuffer found;
  ASSERT_TRUE(ini_.FindId("98DE98927656", &found));
  EXPECT_STREQ("98DE9892", found.getString());
  ASSERT_TRUE(ini_.FindId("98DE8493", &found));
  EXPECT_STREQ("98DE", found.getString());

  // Collected over the whole sample and checked after the loop. The Hynix retry types must match
  // exactly, so an extra type fails as well as a missing one; the other collections only have to
  // contain the expected entries.
  std::set<int> hynix_retry_types;
  std::set<int> blocks;
  std::set<std::string> kinds;
  bool a19t = false;
  for (const std::string& section : SectionNames(kDatabase)) {
    HLN_FLASH_INFO r;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin_, Key(section, "FlashID").c_str(), &r));
    const std::string vendor = r.vendor;
    if (vendor == "Hynix") hynix_retry_types.insert(r.readRetryType);
    blocks.insert(r.blocks);
    // One matching part is enough: the flag stays true once it is set.
    a19t |= vendor == "Toshiba" && std::string(r.partText).find("A19T") != std::string::npos;
    // Only the low four bits of planes go into the text, so a value of 0x12 would be written as
    // "planes 2".
    kinds.insert(vendor + " cell " + std::to_string(r.cellType) + " variant " +
                 std::to_string(r.cellVariant) + " planes " + std::to_string(r.planes & 0x0F));
    kinds.insert("dies " + std::to_string(r.dieCount));
    kinds.insert("planes " + std::to_string(r.planeCount));
  }
  // Type 0x14 is no part of the sample: the device library builds no read-retry table for it,
  // so no drive of such a part can be produced.
  EXPECT_EQ((std::set<int>{3, 4, 0x11, 0x12, 0x15}), hynix_retry_types);
  EXPECT_TRUE(blocks.count(4152) && blocks.count(2096));
  EXPECT_TRUE(a19t);
  // These texts must match the ones built in the loop character for character, so a change of
  // wording there needs the same change here.
  for (const char* kind : {"Toshiba cell 2 variant 2 planes 2", "Toshiba cell 2 variant 2 planes 4",
                           "Samsung cell 2 variant 1 planes 2", "dies 1", "dies 2", "dies 4",
                           "planes 1", "planes 2", "planes 4"}) {
    EXPECT_TRUE(kinds.count(kind)) << kind;
  }
}

// Section names of the index are passed to the library as IDs just as they stand, with no part
// name to cut off.
TEST_F(SampleDatabase, EveryIndexedPartNumberBelongsToAPart) {
  for (const std::string& prefix : SectionNames(kPnIndex)) {
    SCOPED_TRACE(prefix);
    HLN_FLASH_INFO record;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin_, prefix.c_str(), &record));
    // Starts empty, so a call that reports success but writes nothing is caught by the check for a
    // first character.
    char number[HLN_PART_NUMBER_SIZE] = {};
    EXPECT_EQ(1, HLN_GetFlashPartNumberByIDEx(hollin_, &record, record.flashId, 1, number));
    EXPECT_NE('\0', number[0]);
  }
  // The same record and ID asked with 2 and with 4 must give different part numbers, which shows
  // that this argument takes part in the choice.
  HLN_FLASH_INFO record;
  ASSERT_EQ(1, HLN_GetFlashInfoByID(hollin_, "98DE98927656", &record));
  char two[HLN_PART_NUMBER_SIZE] = {};
  char four[HLN_PART_NUMBER_SIZE] = {};
  ASSERT_EQ(1, HLN_GetFlashPartNumberByIDEx(hollin_, &record, record.flashId, 2, two));
  ASSERT_EQ(1, HLN_GetFlashPartNumberByIDEx(hollin_, &record, record.flashId, 4, four));
  EXPECT_STRNE(two, four);
}

}  // namespace
}  // namespace flash_db_readers_test
