#include "station/ui/info/default_data_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/station_table_data.h"

namespace station::ui {
namespace {

struct SeedCase {
  uint8_t type;
  uint16_t size;
  std::vector<uint8_t> head;
};

TEST(DefaultDataBufferTest, EachTypeGivesItsTable) {
  const SeedCase cases[] = {
      {2, 148, {0x64, 0x00, 0x00, 0x00, 0xE5, 0x6C, 0xB7, 0x8E}},
      {3, 260, {0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}},
      {1, 1036, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8}},
      {7, 1036, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8}},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    CDefaultDataBuffer buffer(11, c.type);
    EXPECT_EQ(buffer.tag(), 11);
    EXPECT_EQ(buffer.type(), c.type);
    ASSERT_EQ(buffer.GetSize(), c.size);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), buffer.GetData()));
  }
}

// Every one of the long table's 516 words after its header comes swapped from the stored table,
// its last word included; the header stays as stored.
TEST(DefaultDataBufferTest, TheLongTableIsSwappedWordByWordToItsEnd) {
  const std::vector<uint8_t> stored = ze::StoredSeedTable(1);
  ASSERT_EQ(stored.size(), 1036u);
  CDefaultDataBuffer buffer(11, 1);
  ASSERT_EQ(buffer.GetSize(), 1036);
  const uint8_t* d = buffer.GetData();
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 4, d));
  size_t swapped = 0;
  for (size_t i = 4; i < 1036; i += 2) {
    if (d[i] == stored[i + 1] && d[i + 1] == stored[i]) ++swapped;
  }
  EXPECT_EQ(swapped, 516u);
  // A word whose two bytes are equal swaps into itself: the generated seeds must show the swap.
  EXPECT_NE(stored[1034], stored[1035]);
  EXPECT_EQ(d[1034], stored[1035]);
  EXPECT_EQ(d[1035], stored[1034]);
}

TEST(DefaultDataBufferTest, PatternTableIsAllAaAfterItsHeader) {
  CDefaultDataBuffer buffer(0, 3);
  ASSERT_EQ(buffer.GetSize(), 260);
  const uint8_t* d = buffer.GetData();
  EXPECT_TRUE(std::all_of(d + 4, d + 260, [](uint8_t b) { return b == 0xAA; }));
}

TEST(DefaultDataBufferTest, RefillSwitchesTablesAndFreeEmptiesIt) {
  CDefaultDataBuffer buffer(11, 3);
  ASSERT_TRUE(buffer.Fill(1));
  EXPECT_EQ(buffer.GetSize(), 1036);
  EXPECT_EQ(buffer.GetData()[4], 0x57);
  buffer.Free();
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);
}

}  // namespace
}  // namespace station::ui
