// The attribute table read with the configuration read, its lookups, and the setting slot 16
// derives from it.
#include "tables/attribute_table.h"

#include <gtest/gtest.h>

#include "nand_test_fixture.h"

namespace ze {
namespace {

using testing::RecordedRequest;
using testing::ScriptedAnswer;

// Builds a table block: the count in byte 1, then four bytes a record from byte 4 on, in the order
// type, key, value, unit. A record that would cross the end is left out while the count still
// includes it, which is how the tests get a block too short for its own count.
std::vector<uint8_t> Block(std::vector<AttributeRecord> records, size_t size = 512) {
  std::vector<uint8_t> block(size, 0);
  block[1] = static_cast<uint8_t>(records.size());
  for (size_t i = 0; i < records.size() && 4 + 4 * i + 4 <= size; ++i) {
    block[4 + 4 * i] = records[i].type;
    block[5 + 4 * i] = records[i].key;
    block[6 + 4 * i] = records[i].value;
    block[7 + 4 * i] = records[i].unit;
  }
  return block;
}

// The simulator's default table: 16 reserved bytes, ECC modes of 1 KiB sectors.
const std::vector<AttributeRecord> kModes = {{1, 0, 16, 0},  {2, 8, 14, 2},  {2, 16, 28, 2},
                                             {2, 24, 42, 2}, {2, 40, 70, 2}, {2, 60, 105, 2},
                                             {2, 72, 126, 2}};

TEST(AttributeTableTest, EmptyTableHasNoBaseAndFindsNothing) {
  AttributeTable table;
  // A filled table comes first, so the empty results below also prove that the second parse
  // dropped the old records, base and largest key.
  ASSERT_TRUE(table.Parse(Block(kModes)));
  ASSERT_TRUE(table.Parse(Block({})));  // a new parse starts over
  EXPECT_TRUE(table.records().empty());
  EXPECT_EQ(table.base(), 0);
  EXPECT_EQ(table.largest_key(), 0);
  uint8_t value = 0x77;
  // A key that is not found returns 0 and leaves the caller's value as it was.
  EXPECT_EQ(table.LookupByKey(40, &value), 0);
  EXPECT_EQ(value, 0x77);
  uint8_t unit_half = 9, key = 9;
  // The lookup by size differs: finding no mode still returns 1, and both outputs are cleared to
  // 0.
  EXPECT_EQ(table.LookupBySize(16384, 1952, &unit_half, &key), 1);
  EXPECT_EQ(unit_half, 0);
  EXPECT_EQ(key, 0);
}

TEST(AttributeTableTest, RecordsBaseAndLargestKey) {
  AttributeTable table;
  // Two type-1 records compete for the base: the first would give 10 + 2 = 12, and the later one
  // replaces it. The type-5 record checks that the largest key is taken over other types than the
  // ECC modes.
  ASSERT_TRUE(table.Parse(Block({{1, 0, 10, 2}, {2, 40, 70, 2}, {1, 3, 16, 4}, {5, 99, 1, 1}})));
  ASSERT_EQ(table.records().size(), 4u);
  EXPECT_EQ(table.records()[1].key, 40);
  EXPECT_EQ(table.records()[1].value, 70);
  EXPECT_EQ(table.base(), 20);  // the last type-1 record: 16 + 4
  EXPECT_EQ(table.largest_key(), 99);
  uint8_t value = 0;
  EXPECT_EQ(table.LookupByKey(40, &value), 1);
  EXPECT_EQ(value, 70);
  EXPECT_EQ(table.LookupByKey(99, &value), 0);  // a type-5 record is no ECC mode
}

TEST(AttributeTableTest, CountsPastTheBlockLeaveTheTableEmpty) {
  AttributeTable table;
  ASSERT_TRUE(table.Parse(Block(kModes)));
  std::vector<uint8_t> block = Block(kModes);
  block[1] = 128;  // 4 + 128 x 4 > 512
  // A failed parse does not keep the earlier table; the records and the base are gone.
  EXPECT_FALSE(table.Parse(block));
  EXPECT_TRUE(table.records().empty());
  EXPECT_EQ(table.base(), 0);
  // 4 + 127 x 4 = 512 just fits. The block holds only seven real records, and the zero-filled ones
  // after them count as well.
  block[1] = 127;
  EXPECT_TRUE(table.Parse(block));
  EXPECT_EQ(table.records().size(), 127u);
  // Three bytes are too short even for the four bytes before the first record.
  EXPECT_FALSE(table.Parse(std::vector<uint8_t>(3, 0)));
  EXPECT_TRUE(table.Parse(Block(kModes, 32)));  // 7 records need 32 bytes
  // The seventh record would end at byte 32, so with 31 bytes it is missing although the count
  // still says 7.
  EXPECT_FALSE(table.Parse(Block(kModes, 31)));
}

// A unit is 512 bytes, so unit 2 is a 1 KiB sector, and unit_half gives the sector in KiB. In the
// row with 2 KiB sectors and no base, 1000 / 16 = 62 is too little for 70, but 1000 / 8 = 125
// covers 105, so key 60 wins. Result 0 is kept for a total or amount of 0; "nothing fits" is
// result 1 with zeros.
TEST(AttributeTableTest, LookupBySizeTakesTheLastModeThatFits) {
  const struct {
    const char* what;
    std::vector<AttributeRecord> records;
    int total;
    int amount;
    int result;
    uint8_t unit_half;
    uint8_t key;
  } cases[] = {
      // 16 sectors of 1 KiB: (1952 - 16) / 16 = 121 spare bytes a sector.
      {"strongest that fits", kModes, 16384, 1952, 1, 1, 60},
      {"exactly fits", kModes, 16384, 16 + 16 * 126, 1, 1, 72},
      {"one byte short", kModes, 16384, 16 + 16 * 126 - 1, 1, 1, 60},
      {"nothing fits", kModes, 16384, 100, 1, 0, 0},
      {"amount below the base", kModes, 16384, 8, 1, 0, 0},
      {"total 0", kModes, 0, 1952, 0, 0xEE, 0xEE},
      {"amount 0", kModes, 16384, 0, 0, 0xEE, 0xEE},
      {"unit 0 is passed over", {{2, 8, 1, 0}, {2, 99, 1, 0}}, 16384, 1952, 1, 0, 0},
      {"unit 0 after a fitting mode", {{2, 8, 14, 2}, {2, 99, 1, 0}}, 16384, 1952, 1, 1, 8},
      {"sector larger than the page", {{2, 8, 14, 2}, {2, 60, 1, 64}}, 16384, 1952, 1, 1, 8},
      {"2 KiB sectors", {{2, 40, 70, 2}, {2, 60, 105, 4}}, 16384, 1000, 1, 2, 60},
  };
  for (const auto& c : cases) {
    AttributeTable table;
    ASSERT_TRUE(table.Parse(Block(c.records)));
    // The marker 0xEE shows whether the lookup wrote its outputs; the rows with result 0 expect it
    // to survive.
    uint8_t unit_half = 0xEE, key = 0xEE;
    EXPECT_EQ(table.LookupBySize(c.total, c.amount, &unit_half, &key), c.result) << c.what;
    EXPECT_EQ(unit_half, c.unit_half) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
  }
}

// Gives each test a device whose table was read through the real command path, from a block the
// test chooses.
class AttributeSettingTest : public testing::NandCommandTest {
 protected:
  std::unique_ptr<CZeDevice> DeviceWithTable(std::vector<AttributeRecord> records) {
    const std::vector<uint8_t> block = Block(records);
    // The block is captured by copy because the answer is used again after this function has
    // returned.
    answer_ = [block](const RecordedRequest& request) {
      return testing::IsNand(request, 15) ? ScriptedAnswer{0, 0, block} : ScriptedAnswer{};
    };
    auto device = Device();
    // EXPECT is needed here, since a fatal ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(device->ReadAttributeTable(), 1);
    return device;
  }
};

TEST_F(AttributeSettingTest, ConfigurationReadFillsTheTable) {
  auto device = DeviceWithTable(kModes);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(testing::IsNand(requests()[0], 15));
  EXPECT_EQ(requests()[0].transfer_length, 512u);
  // Byte 8 is the high byte of the length: 512 is 0x0200.
  EXPECT_EQ(requests()[0].cdb[8], 0x02);  // len 512
  EXPECT_EQ(device->attribute_table().records().size(), kModes.size());
  EXPECT_EQ(device->attribute_table().base(), 16);
  answer_ = testing::Failed;
  EXPECT_EQ(device->ReadAttributeTable(), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_NAND_COMMAND);
}

// The amount is taken off the spare before the lookup. With 400 bytes taken, (1552 - 16) / 16 = 96
// a sector, too few for 105 but enough for 70, hence 40 bits. In the rows with 43 and 48 bits, the
// parity follows the mode that is run, 70 for 40 bits, and not the one first found.
TEST_F(AttributeSettingTest, SettingForTheRunsPageAndSpare) {
  const struct {
    const char* what;
    std::vector<AttributeRecord> records;
    uint8_t tlc_type;
    int amount;
    uint16_t parity;
    uint8_t sector_kib;
    uint8_t bits;
  } cases[] = {
      {"whole spare", kModes, 0, 0, 105, 1, 60},
      {"48 bytes taken", kModes, 0, 48, 105, 1, 60},
      {"400 bytes taken", kModes, 0, 400, 70, 1, 40},
      // 10 bytes taken leave (1942 - 16) / 16 = 120 a sector; TLC type 2 takes at least 48,
      // which leaves 118: too few for 60 bits here.
      {"10 bytes taken", {{1, 0, 16, 0}, {2, 40, 70, 2}, {2, 60, 119, 2}}, 0, 10, 119, 1, 60},
      {"TLC type 2 takes 48", {{1, 0, 16, 0}, {2, 40, 70, 2}, {2, 60, 119, 2}}, 2, 10, 70, 1, 40},
      {"43 bits run as 40", {{2, 40, 70, 2}, {2, 43, 75, 2}}, 0, 0, 70, 1, 40},
      {"48 bits run as 40", {{2, 40, 70, 2}, {2, 48, 84, 2}}, 0, 0, 70, 1, 40},
      {"nothing fits", {{2, 72, 200, 2}}, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto device = DeviceWithTable(c.records);
    ZeMpParameters flash{};
    flash.page_size = 16384;
    flash.spare_size = 1952;
    flash.tlc_type = c.tlc_type;
    device->set_run_parameters(flash);
    uint16_t parity = 0xEEEE;
    uint8_t sector_kib = 0xEE, bits = 0xEE;
    // The call returns 1 even when no mode fits; the zeros in the outputs tell that case.
    ASSERT_EQ(device->DeriveAttributeSetting(c.amount, &parity, &sector_kib, &bits), 1) << c.what;
    EXPECT_EQ(parity, c.parity) << c.what;
    EXPECT_EQ(sector_kib, c.sector_kib) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
  }
  // Without the run's page size there is nothing to look up; the pointers are optional.
  auto device = DeviceWithTable(kModes);
  // No run parameters have been set on this device yet.
  EXPECT_EQ(device->DeriveAttributeSetting(0), 0);
  ZeMpParameters flash{};
  flash.page_size = 16384;
  flash.spare_size = 1952;
  device->set_run_parameters(flash);
  EXPECT_EQ(device->DeriveAttributeSetting(0), 1);
  EXPECT_EQ(device->DeriveAttributeSetting(1952), 0);  // no spare left
}

}  // namespace
}  // namespace ze
