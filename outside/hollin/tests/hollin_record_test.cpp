// The flash information record as the callers read it, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hollin.h"
#include "hollin_test_support.h"

namespace {

using hollin_test::DatabaseFiles;
using hollin_test::ScopedDatabase;

using Record = std::array<uint8_t, HLN_FLASH_INFO_SIZE>;

// Copies the record into an array so that it can be compared by offset, including bytes that no
// key fills.
Record Bytes(const HLN_FLASH_INFO& info) {
  Record bytes;
  std::memcpy(bytes.data(), &info, bytes.size());
  return bytes;
}

// Writes no terminating zero; the expected record is zeroed beforehand, which supplies it and the
// rest of the field.
void PutText(Record& record, size_t offset, const std::string& text) {
  std::memcpy(record.data() + offset, text.data(), text.size());
}

// Every key with a value of its own, so a key landing in the wrong byte shows.
constexpr const char* kFullPart =
    "[General]\r\n"
    "Version=3\r\n"
    "[QX71Z9-C5A1]\r\n"
    "Vendor=Toshiba\r\n"
    "FlashID=C5A1B2C3D4E5\r\n"
    "Feature=everything set\r\n"
    "MLC=2\r\n"
    "Planes=132\r\n"
    "PageSize=16384\r\n"
    "Blocks=4152\r\n"
    "Die=3\r\n"
    "Pagesperblock=384\r\n"
    "Sparesize=1952\r\n"
    "ColumnAddrCycles=2\r\n"
    "RowAddrCycles=3\r\n"
    "CacheSupport=305419896\r\n"
    "CopyBackSupport=2882400001\r\n"
    "MultiPlane=65539\r\n"
    "Interface=5\r\n"
    "PLM=19\r\n"
    "INT=21,222,23,24,25,26,27,28,29,30,31,32,233,34\r\n";

// The record is filled with 0xEE first, so the bytes without a key, such as 83, 84, 86, 94 and 96,
// must have been cleared to pass. The ID asked for is longer than the FlashID key, and the record
// must hold the key's text. INT items 2 and 13, with the values 222 and 233, must appear nowhere.
TEST(HollinRecord, EveryKeyLandsInItsBytes) {
  DatabaseFiles files(kFullPart, "");
  ScopedDatabase database(files.database_path(), files.pn_index_path());
  HLN_FLASH_INFO info;
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(1, HLN_GetFlashInfoByID(database.get(), "C5A1B2C3D4E50000", &info));

  Record expected{};
  PutText(expected, 0, "Toshiba");
  PutText(expected, 16, "C5A1B2C3D4E5");
  PutText(expected, 48, "QX71Z9");
  // Offsets with the bytes expected there, lowest byte first: Blocks 4152 is 0x1038 and is stored
  // as 38 10. Planes fills two places: 132 is 0x84, so byte 92 holds the whole value and byte 79
  // its low four bits, 4. The INT items do not land in list order, as item 14 sits at 90, between
  // items 3 and 4.
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> numbers = {
      {58, {0x78, 0x56, 0x34, 0x12}},  // CacheSupport 0x12345678
      {62, {0x01, 0xEF, 0xCD, 0xAB}},  // CopyBackSupport 0xABCDEF01
      {66, {0x03, 0x00, 0x01, 0x00}},  // MultiPlane 0x00010003
      {70, {0x38, 0x10}},              // Blocks 4152
      {72, {0x00, 0x40}},              // PageSize 16384
      {74, {0xA0, 0x07}},              // Sparesize 1952
      {76, {0x80, 0x01}},              // Pagesperblock 384
      {78, {3}},                       // Die
      {79, {4}},                       // Planes, low four bits
      {80, {2}},                       // MLC
      {81, {2}},                       // ColumnAddrCycles
      {82, {3}},                       // RowAddrCycles
      {85, {5}},                       // Interface
      {87, {19}},                      // PLM
      {88, {21}},                      // INT 1
      {89, {23}},                      // INT 3
      {90, {34}},                      // INT 14
      {91, {24}},                      // INT 4
      {92, {132}},                     // Planes, whole (pseudo-plane bit)
      {93, {25}},                      // INT 5
      {95, {26}},                      // INT 6
      {97, {27, 28, 29, 30, 31}},      // INT 7..11
      {102, {32}},                     // INT 12
  };
  for (const auto& [offset, bytes] : numbers) {
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
  }
  Record actual = Bytes(info);
  // Compared byte by byte so that a failure names the offset, which leads back to the key in the
  // table above.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], actual[i]) << "byte " << i;
  }
}

// Keys that are missing, zero or too long for their field.
TEST(HollinRecord, MissingAndOversizedValues) {
  struct Case {
    const char* name;
    const char* keys;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const std::string long_vendor = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Each case adds its keys to one otherwise empty section and checks only the bytes from its
  // offset on. For INT=9,8,7 the bytes from 88 on belong to items 1, 3, 14 and 4: 9 and 7 are
  // stored, 8 has no byte, and the two missing items leave 0. Blocks=70000 is 0x11170, of which
  // the two-byte field keeps 0x1170, stored as 70 11.
  const Case cases[] = {
      {"no Die reads as one die", "", 78, {1}},
      {"Die 0 reads as one die", "Die=0\n", 78, {1}},
      {"no FlashID gives the section's prefix", "", 16, {'C', '5', 'A', '1', 0}},
      {"a vendor is cut to 15 characters",
       "Vendor=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
       0,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0}},
      {"an INT list shorter than 14 items leaves the rest 0", "INT=9,8,7\n", 88, {9, 7, 0, 0}},
      {"a number wider than its field keeps its low bytes", "Blocks=70000\n", 70, {0x70, 0x11}},
      {"quotes around a value are removed", "Vendor=\"Hynix\"\n", 0, {'H', 'y', 'n', 'i', 'x', 0}},
  };
  for (const Case& c : cases) {
    DatabaseFiles files(std::string("[Q-C5A1]\n") + c.keys, "");
    ScopedDatabase database(files.database_path(), files.pn_index_path());
    HLN_FLASH_INFO info;
    ASSERT_EQ(1, HLN_GetFlashInfoByID(database.get(), "C5A1", &info)) << c.name;
    Record actual = Bytes(info);
    // Takes as many bytes as the case lists, so a case that ends in 0 also checks the terminator
    // of its text.
    std::vector<uint8_t> got(actual.begin() + static_cast<ptrdiff_t>(c.offset),
                             actual.begin() + static_cast<ptrdiff_t>(c.offset + c.bytes.size()));
    EXPECT_EQ(c.bytes, got) << c.name;
  }
}

// The part text starts at byte 48 and CacheSupport at 58, which leaves ten bytes: nine characters
// and the terminating zero. The twelve characters of ABCDEFGHIJKL are therefore cut to ABCDEFGHI.
TEST(HollinRecord, PartTextHoldsNineCharactersAndTheNameBeforeTheLastDash) {
  DatabaseFiles files("[ABCDEFGHIJKL-11]\n[My-Part-22]\n", "");
  ScopedDatabase database(files.database_path(), files.pn_index_path());
  HLN_FLASH_INFO info;
  ASSERT_EQ(1, HLN_GetFlashInfoByID(database.get(), "1100", &info));
  EXPECT_EQ(std::string("ABCDEFGHI"), std::string(info.partText));
  // The same record is used again with a shorter name. The copy of the name adds no zero of its
  // own, so this also relies on the record being cleared at each lookup; otherwise the text would
  // read "My-PartHI".
  ASSERT_EQ(1, HLN_GetFlashInfoByID(database.get(), "2200", &info));
  EXPECT_EQ(std::string("My-Part"), std::string(info.partText));
}

}  // namespace
