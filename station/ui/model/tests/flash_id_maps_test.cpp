/*
 * Checks how a block of flash ID bytes becomes hex text plus counts of channels, CEs and length.
 * Positions lie CE by CE with the channels inside, so a position's index is ce * channels +
 * channel. The matching calls look each position up in a small part database that the fixture
 * loads once for the suite, while the raw calls need no database. The counts go in and come back
 * through the same pointers, so a test must set them again before it reuses them. The last test
 * enters through the library's own map structure, which also carries a byte size to check against.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "station/ui/device_creation.h"

namespace station::ui {
namespace {

// A part database of two parts, read once.
class FlashIdMapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new platform::testing::TempFolder();
    std::filesystem::create_directories(folder_->path());
    // The two IDs differ in length, three bytes and two, so a match has to use each part's own
    // length. The temporary stream closes at the end of the statement, so the file is complete
    // before Load reads it.
    std::ofstream(folder_->path() + "/FlashDatabase.ini")
        << "[A-ADD794]\nVendor=Hynix\nFlashID=ADD794\n[B-98DE]\nVendor=Toshiba\nFlashID=98DE\n";
    database_ = new station::CFlashIniDatabase();
    ASSERT_TRUE(database_->Load((folder_->path() + "/FlashDatabase.ini").c_str()));
  }
  static void TearDownTestSuite() {
    delete database_;
    delete folder_;
  }

  // A map of `channels` x `ces` positions of `length` bytes, each holding `id` padded with 0x5A.
  static std::vector<uint8_t> Map(uint8_t channels, uint8_t ces, uint8_t length,
                                  std::vector<uint8_t> id) {
    // resize pads a short ID: three bytes at length 6 become AD D7 94 5A 5A 5A.
    id.resize(length, 0x5A);
    std::vector<uint8_t> map;
    for (int p = 0; p < channels * ces; ++p) map.insert(map.end(), id.begin(), id.end());
    return map;
  }

  static platform::testing::TempFolder* folder_;
  static station::CFlashIniDatabase* database_;
};
platform::testing::TempFolder* FlashIdMapsTest::folder_ = nullptr;
station::CFlashIniDatabase* FlashIdMapsTest::database_ = nullptr;

const std::vector<uint8_t> kHynix = {0xAD, 0xD7, 0x94};

TEST_F(FlashIdMapsTest, MatchedMapCountsChannelsOfCeZeroAndCesOfChannelZero) {
  uint8_t channels = 2, ces = 4, length = 6;
  std::vector<uint8_t> map = Map(channels, ces, length, kHynix);
  // CE 3 of channel 1 holds no known part: skipped.
  std::fill_n(map.begin() + (3 * 2 + 1) * 6, 6, 0x00);
  std::array<char, kIdMapBufferSize> text{};
  ASSERT_TRUE(MatchFlashIds(&channels, &ces, &length, map.data(), text.data(), *database_));
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(ces, 4);
  // The length shrinks from the 6 bytes of a position to the 3 bytes of the matched ID.
  EXPECT_EQ(length, 3);
  // Eight positions less the blanked one leave seven texts. The hole is on channel 1, so neither
  // CE 0's channels nor channel 0's CEs lose a count.
  EXPECT_EQ(std::string(text.data()), "ADD794ADD794ADD794ADD794ADD794ADD794ADD794");
  EXPECT_EQ(text[kIdMapChannelsByte], 2);
  EXPECT_EQ(text[kIdMapCesByte], 4);
  EXPECT_EQ(text[kIdMapLengthByte], 6);
}

TEST_F(FlashIdMapsTest, TwoPartsOrNoPartRefuseTheMap) {
  uint8_t channels = 2, ces = 1, length = 4;
  std::vector<uint8_t> map = Map(2, 1, 4, kHynix);
  // Position 1 starts at byte 4 and now begins with the Toshiba ID, so the map names two different
  // parts.
  map[4] = 0x98;
  map[5] = 0xDE;
  std::array<char, kIdMapBufferSize> text{};
  EXPECT_FALSE(MatchFlashIds(&channels, &ces, &length, map.data(), text.data(), *database_));
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(ces, 0);
  // The refused call has set both counts to zero, so they are filled in again.
  channels = 1;
  ces = 1;
  const std::vector<uint8_t> unknown = {1, 2, 3, 4};
  EXPECT_FALSE(MatchFlashIds(&channels, &ces, &length, unknown.data(), text.data(), *database_));
}

TEST_F(FlashIdMapsTest, WalksRefuseMoreThanFourChannelsEightCesSixteenBytes) {
  // 5 x 9 x 17 bytes cover each row's walk. Read in steps of 16, only positions 0 and 17 begin
  // with the Hynix ID, and that is enough for the last row to match.
  const std::vector<uint8_t> map = Map(5, 9, 17, kHynix);
  struct Row {
    uint8_t channels, ces, length;
    bool accepted;
  };
  const Row rows[] = {{5, 1, 6, false}, {1, 9, 6, false}, {1, 1, 17, false}, {4, 8, 16, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.channels) + "x" + std::to_string(row.ces) + "x" +
                 std::to_string(row.length));
    std::array<char, kIdMapBufferSize> text{};
    // Both calls may write to their counts, so each gets fresh copies of the row.
    uint8_t c = row.channels, e = row.ces, l = row.length;
    EXPECT_EQ(RawFlashIds(&c, &e, &l, map.data(), text.data()), row.accepted);
    c = row.channels, e = row.ces, l = row.length;
    EXPECT_EQ(MatchFlashIds(&c, &e, &l, map.data(), text.data(), *database_), row.accepted);
  }
}

// 4 channels x 8 CEs x 16 bytes are 1024 characters: the last text does not fit, a zero ends the
// texts and the counts stay whole behind it.
TEST_F(FlashIdMapsTest, FullRawMapKeepsItsCountsBehindTheText) {
  uint8_t channels = 4, ces = 8, length = 16;
  std::vector<uint8_t> map = Map(4, 8, 16, kHynix);
  map[31 * 16] = 0x11;  // the last position differs: it is the one left out
  std::array<char, kIdMapBufferSize> text;
  // The filler shows that the closing zero is written by the call and was not there before.
  text.fill('#');
  ASSERT_TRUE(RawFlashIds(&channels, &ces, &length, map.data(), text.data()));
  const std::string shown(text.data());
  // 16 bytes make 32 characters, so 31 whole texts take 992; the last one is dropped, not cut.
  EXPECT_EQ(shown.size(), 31u * 32u);
  EXPECT_EQ(shown.substr(0, 32), "ADD7945A5A5A5A5A5A5A5A5A5A5A5A5A");
  EXPECT_EQ(shown.find("11"), std::string::npos);
  EXPECT_EQ(text[kIdMapTextLimit], '\0');
  EXPECT_EQ(text[kIdMapChannelsByte], 4);
  EXPECT_EQ(text[kIdMapCesByte], 8);
  EXPECT_EQ(text[kIdMapLengthByte], 32);
}

TEST_F(FlashIdMapsTest, IdentityFromTheLibraryMap) {
  std::vector<uint8_t> bytes = Map(1, 2, 6, kHynix);
  std::fill_n(bytes.begin(), 6, 0x00);  // CE 0 holds no known part
  // The structure only points at the vector's bytes, so the vector must outlive it.
  ZeDeviceMap map{1, 2, 6, 0, static_cast<uint16_t>(bytes.size()), bytes.data()};
  FlashMapIdentity identity;
  ASSERT_TRUE(IdentifyFromMap(&map, &identity, *database_));
  EXPECT_EQ(std::string(identity.id_text), "ADD794");
  EXPECT_EQ(identity.channels, 1);
  // Two CEs went in, but the blank CE 0 is not counted; the ID comes from CE 1.
  EXPECT_EQ(identity.ces, 1);
  // A map whose counts reach past its bytes is not read.
  map.size = 6;
  // 1 x 2 x 6 needs 12 bytes and the map now claims 6, so both calls refuse it.
  EXPECT_FALSE(IdentifyFromMap(&map, &identity, *database_));
  char buffer[kIdMapBufferSize] = {};
  EXPECT_FALSE(RawIdFromMap(&map, buffer));
  EXPECT_FALSE(IdentifyFromMap(nullptr, &identity, *database_));
}

}  // namespace
}  // namespace station::ui
