// Lookups through the exported functions: parts by ID, part numbers, a vendor's parts, handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hollin.h"
#include "hollin_test_support.h"

namespace {

using hollin_test::DatabaseFiles;
using hollin_test::ScopedDatabase;

// 98DE is a prefix of 98DE9892, so one ID can fit two sections. HY08S1 has no FlashID key, TS08G1
// spells its vendor in lower case, and Copy repeats an ID that is already taken; the tests below
// rely on each of these.
constexpr const char* kDatabase =
    "; two parts whose prefixes nest, and a few of other vendors\n"
    "[TH64M2-98DE]\n"
    "Vendor=Toshiba\n"
    "FlashID=98DE84935072\n"
    "[TH128M2D-98DE9892]\n"
    "Vendor=Toshiba\n"
    "FlashID=98DE98927656\n"
    "[HY08S1-ADF1801D]\n"
    "Vendor=Hynix\n"
    "[TS08G1-98D19015]\n"
    "Vendor=toshiba\n"
    "[Copy-98DE9892]\n"
    "Vendor=Toshiba\n";

// The section for 98DE has no CE keys, and the one for 98DE9892 has them only for 1, 2 and 8, so
// other counts must fall back to PartNumber. ADF1801D has no section here at all.
constexpr const char* kPnIndex =
    "[98DE]\n"
    "PartNumber=TH64-PLAIN\n"
    "[98DE9892]\n"
    "PartNumber=TH128-ANY\n"
    "CE1=TH128-ONE\n"
    "CE2=TH128-TWO\n"
    "CE8=TH128-EIGHT\n";

// Members are constructed in the order of declaration and destroyed in reverse, so the files exist
// before the database opens and until it is gone.
class HollinLookup : public ::testing::Test {
 protected:
  DatabaseFiles files_{kDatabase, kPnIndex};
  ScopedDatabase database_{files_.database_path(), files_.pn_index_path()};
};

// Returns the part text and the record's flash ID in one string. That ID comes from the database,
// not from the query: asking for 98DE8493 gives "TH64M2 98DE84935072".
std::string PartOf(HLN_HANDLE handle, const char* id) {
  HLN_FLASH_INFO info;
  if (HLN_GetFlashInfoByID(handle, id, &info) == 0) return "(none)";
  return std::string(info.partText) + " " + info.flashId;
}

// The query may be longer than a section's ID or equal to it, but not shorter. HY08S1 shows its
// section ID because it has no FlashID key.
TEST_F(HollinLookup, LongestPrefixWinsAndAnIdOfZerosIsNoFlash) {
  struct Case {
    const char* id;
    const char* part;
  };
  const Case cases[] = {
      {"98DE98927656", "TH128M2D 98DE98927656"},
      {"98DE8493", "TH64M2 98DE84935072"},
      {"98DE", "TH64M2 98DE84935072"},
      {"98D", "(none)"},
      {"98de98927656", "(none)"},  // IDs are upper-case hexadecimal
      {"ADF1801D", "HY08S1 ADF1801D"},
      {"0000000000", "(none)"},
      {"", "(none)"},
      {"C0FFEE", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.part, PartOf(database_.get(), c.id)) << c.id;
}

// The record starts with a nonzero pattern, so a byte that the call fails to clear shows up.
TEST_F(HollinLookup, ANotFoundIdLeavesTheRecordZeroed) {
  HLN_FLASH_INFO info;
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(0, HLN_GetFlashInfoByID(database_.get(), "0000000000", &info));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
  for (size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

// One record, that of TH128M2D, goes with every query. The ID passed beside it decides the lookup,
// and the record matters only where the index file has no section for that ID.
TEST_F(HollinLookup, PartNumberByChipEnableCount) {
  HLN_FLASH_INFO info;
  ASSERT_EQ(1, HLN_GetFlashInfoByID(database_.get(), "98DE98927656", &info));
  struct Case {
    const char* id;
    int ces;  // -1: HLN_GetFlashPartNumberByID
    const char* number;
  };
  // The section is chosen first, by longest prefix, and then the key within it. A count of 4 finds
  // no CE4 and takes PartNumber from the same section, and 98DE8493 takes the PartNumber of the
  // 98DE section as that has no CE2. For ADF1801D the answer is the part text of the record,
  // although the record describes another part.
  const Case cases[] = {
      {"98DE98927656", -1, "TH128-ANY"},
      {"98DE98927656", 1, "TH128-ONE"},
      {"98DE98927656", 2, "TH128-TWO"},
      {"98DE98927656", 4, "TH128-ANY"},
      {"98DE98927656", 8, "TH128-EIGHT"},
      {"98DE98927656", 0, "TH128-ANY"},
      {"98DE98927656", 9, "TH128-ANY"},
      {"98DE8493", 2, "TH64-PLAIN"},
      // No index section: the record's own part text.
      {"ADF1801D", 1, "TH128M2D"},
  };
  for (const Case& c : cases) {
    char number[HLN_PART_NUMBER_SIZE] = {};
    int result = c.ces < 0 ? HLN_GetFlashPartNumberByID(database_.get(), &info, c.id, number)
                           : HLN_GetFlashPartNumberByIDEx(database_.get(), &info, c.id,
                                                          static_cast<uint8_t>(c.ces), number);
    EXPECT_EQ(1, result) << c.id << " " << c.ces;
    EXPECT_STREQ(c.number, number) << c.id << " " << c.ces;
  }
}

// With an empty record there is no fallback, so an ID without an index section yields no number.
// The third call has a number to give but no buffer to put it in. All three return 0.
TEST_F(HollinLookup, NoPartNumberLeavesTheBufferAlone) {
  HLN_FLASH_INFO empty{};
  char number[HLN_PART_NUMBER_SIZE] = "untouched";
  EXPECT_EQ(0, HLN_GetFlashPartNumberByIDEx(database_.get(), &empty, "ADF1801D", 1, number));
  EXPECT_EQ(0, HLN_GetFlashPartNumberByID(database_.get(), &empty, "0000000000", number));
  EXPECT_EQ(0, HLN_GetFlashPartNumberByID(database_.get(), &empty, "98DE", nullptr));
  EXPECT_STREQ("untouched", number);
}

// The buffer has one byte more than the callers' size, and its 'x' must survive: of the 80
// characters, HLN_PART_NUMBER_SIZE - 1 and the terminating zero are written. The null record is
// allowed because an ID is passed.
TEST_F(HollinLookup, APartNumberLongerThanTheBufferIsCut) {
  DatabaseFiles files("[P-AB]\n", "[AB]\nPartNumber=" + std::string(80, 'N') + "\n");
  ScopedDatabase database(files.database_path(), files.pn_index_path());
  char number[HLN_PART_NUMBER_SIZE + 1];
  std::memset(number, 'x', sizeof number);
  ASSERT_EQ(1, HLN_GetFlashPartNumberByID(database.get(), nullptr, "AB01", number));
  EXPECT_EQ(std::string(HLN_PART_NUMBER_SIZE - 1, 'N'), std::string(number));
  EXPECT_EQ('x', number[HLN_PART_NUMBER_SIZE]);
}

// The default limit lies far above the number of parts in these files, so an enumeration runs to
// its end unless a test lowers it.
struct Enumerated {
  std::vector<std::pair<int, std::string>> parts;
  size_t stop_after = 100;
};

// Returning 0 ends the enumeration. The part is recorded before the check, so a limit of 1 sees
// exactly one part.
int Collect(int index, const char* part, void* context) {
  auto* seen = static_cast<Enumerated*>(context);
  seen->parts.emplace_back(index, part);
  return seen->parts.size() < seen->stop_after ? 1 : 0;
}

// Vendor names compare without regard to case: "Toshiba" also finds the part whose vendor is
// written "toshiba", and "TOSHIBA" finds them as well.
TEST_F(HollinLookup, VendorPartsInFileOrderOncePerPrefix) {
  Enumerated seen;
  EXPECT_EQ(1, HLN_EnumFlashByVendor(database_.get(), "Toshiba", Collect, &seen));
  // The later section with a prefix already listed is no part of its own.
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "TH64M2-98DE"}, {1, "TH128M2D-98DE9892"}, {2, "TS08G1-98D19015"}};
  EXPECT_EQ(expected, seen.parts);

  Enumerated first_only;
  first_only.stop_after = 1;
  EXPECT_EQ(1, HLN_EnumFlashByVendor(database_.get(), "TOSHIBA", Collect, &first_only));
  EXPECT_EQ(1u, first_only.parts.size());

  // An unknown vendor is a successful enumeration of nothing, whereas a null callback or vendor
  // gives 0.
  Enumerated none;
  EXPECT_EQ(1, HLN_EnumFlashByVendor(database_.get(), "Samsung", Collect, &none));
  EXPECT_TRUE(none.parts.empty());
  EXPECT_EQ(0, HLN_EnumFlashByVendor(database_.get(), "Toshiba", nullptr, &none));
  EXPECT_EQ(0, HLN_EnumFlashByVendor(database_.get(), nullptr, Collect, &none));
}

// Opening succeeds without the files, so a caller cannot tell from the handle that a path was
// wrong; the lookups simply find nothing.
TEST(HollinHandle, MissingFilesGiveAHandleThatFindsNothing) {
  platform::testing::TempFolder folder;
  ScopedDatabase database(folder.File("none.ini"), folder.File("none2.ini"));
  ASSERT_NE(nullptr, database.get());
  HLN_FLASH_INFO info;
  EXPECT_EQ(0, HLN_GetFlashInfoByID(database.get(), "98DE98927656", &info));
  Enumerated seen;
  EXPECT_EQ(1, HLN_EnumFlashByVendor(database.get(), "Toshiba", Collect, &seen));
  EXPECT_TRUE(seen.parts.empty());

  HLN_HANDLE null_paths = HLN_Initialize(nullptr, nullptr);
  ASSERT_NE(nullptr, null_paths);
  EXPECT_EQ(0, HLN_GetFlashInfoByID(null_paths, "98DE", &info));
  EXPECT_EQ(1, HLN_Destroy(null_paths));
}

// The first lookup proves that the handle works and the ID is known, so the refusals after
// HLN_Destroy come from the handle alone.
TEST(HollinHandle, DestroyedForeignAndNullHandlesAreRefused) {
  DatabaseFiles files("[P-AB]\nVendor=Intel\n", "");
  HLN_HANDLE handle = HLN_Initialize(files.database_path().c_str(), files.pn_index_path().c_str());
  HLN_FLASH_INFO info;
  ASSERT_EQ(1, HLN_GetFlashInfoByID(handle, "AB", &info));
  ASSERT_EQ(1, HLN_Destroy(handle));
  int foreign = 0;
  char number[HLN_PART_NUMBER_SIZE] = {};
  Enumerated seen;
  // Three kinds of bad handle: one already destroyed, the address of a local variable that was
  // never a database, and null. A second HLN_Destroy of the same handle also returns 0, because
  // the first one removed its entry.
  for (HLN_HANDLE refused : {handle, static_cast<HLN_HANDLE>(&foreign), HLN_HANDLE{nullptr}}) {
    EXPECT_EQ(0, HLN_GetFlashInfoByID(refused, "AB", &info));
    EXPECT_EQ(0, HLN_GetFlashPartNumberByID(refused, &info, "AB", number));
    EXPECT_EQ(0, HLN_GetFlashPartNumberByIDEx(refused, &info, "AB", 1, number));
    EXPECT_EQ(0, HLN_EnumFlashByVendor(refused, "Intel", Collect, &seen));
    EXPECT_EQ(0, HLN_Destroy(refused));
  }
  EXPECT_TRUE(seen.parts.empty());
  EXPECT_STREQ("", number);
}

}  // namespace
