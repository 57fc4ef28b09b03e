/*
 * Builds flash organisation records from part geometries and compares their bytes with worked
 * values. One test checks a whole record, the others vary one or two inputs and look at the bytes
 * that depend on them. Part supplies the same remaining fields each time, so a changed byte traces
 * back to the varied input.
 */
#include "station/device/flash_config_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace station {
namespace {

PartGeometry Part(uint32_t blocks, uint32_t dies, uint32_t page_size, uint32_t pages) {
  PartGeometry part;
  part.blocks_per_die = blocks;
  part.dies = dies;
  part.page_size = page_size;
  part.spare_size = 0x1A0;
  part.pages_per_block = pages;
  part.planes = 0x12;
  part.column_cycles = 2;
  part.row_cycles = 3;
  part.chip_enables = 2;
  part.channels = 2;
  return part;
}

TEST(FlashConfigRecordsTest, OrganisationOfANonPowerOfTwoPart) {
  OrganisationRecord r{};
  // The block total is 14336, not the plain product 8304. It gives byte 3 as 14336 / 1024 = 14 and
  // the last two bytes as 0x3800. The 256 pages fill bytes 14 and 15 as 0x0100, high byte first.
  PartGeometry part = Part(4152, 2, 16384, 256);
  part.interface_value = 1;
  part.copy_back = true;
  part.maker_code = MakerCodeOf("2C84");
  ASSERT_TRUE(BuildFlashOrganisation(part, &r));
  EXPECT_EQ(std::vector<int>(r.begin(), r.end()),
            (std::vector<int>{18, 1, 0x28, 14, 0x10, 64, 0xA0, 0x32, 2, 8, 0x50, 0x22, 0x01, 0,
                              0x01, 0x00, 0x38, 0x00}));
}

TEST(FlashConfigRecordsTest, EveryPagesPerBlockRowAndPageSizeCode) {
  struct Row {
    uint32_t pages;
    bool builds;
    uint8_t byte4;
    uint8_t byte9;
    uint8_t word_low, word_high;
  };
  // 1024 blocks x 1 die: byte 3 is 1 and the block code 0.
  const Row rows[] = {
      {32, true, 0x30, 5, 0x00, 0x20},    {64, true, 0x50, 6, 0x00, 0x40},
      {128, true, 0x90, 7, 0x00, 0x80},   {192, true, 0x10, 8, 0x00, 0xC0},
      {256, true, 0x10, 8, 0x01, 0x00},   {384, true, 0x10, 9, 0x01, 0x80},
      {512, true, 0x10, 9, 0x02, 0x00},   {768, true, 0x10, 10, 0x03, 0x00},
      {1024, true, 0x10, 10, 0x04, 0x00}, {96, false, 0, 0, 0, 0},
  };
  // Byte 9 is the base-2 logarithm of the page count rounded up: 192 and 256 both give 8, 384
  // gives 9. Although 192, 384 and 768 are accepted, 96 is refused.
  for (const Row& row : rows) {
    OrganisationRecord r{};
    EXPECT_EQ(BuildFlashOrganisation(Part(1024, 1, 4096, row.pages), &r), row.builds) << row.pages;
    if (!row.builds) continue;
    EXPECT_EQ(r[4], row.byte4) << row.pages;
    EXPECT_EQ(r[9], row.byte9) << row.pages;
    EXPECT_EQ(r[14], row.word_low) << row.pages;
    EXPECT_EQ(r[15], row.word_high) << row.pages;
  }
  // An accepted size is coded as size / 256, so 16384 gives 64. Divisibility is not enough: 1024
  // and 6144 divide evenly and are still refused; -1 marks them.
  const std::pair<uint32_t, int> sizes[] = {{512, 2},    {2048, 8},    {4096, 16}, {8192, 32},
                                            {16384, 64}, {32768, 128}, {6144, -1}, {1024, -1}};
  for (const auto& [size, code] : sizes) {
    OrganisationRecord r{};
    EXPECT_EQ(BuildFlashOrganisation(Part(1024, 1, size, 64), &r), code >= 0) << size;
    if (code >= 0) {
      EXPECT_EQ(r[5], code) << size;
    }
  }
}

TEST(FlashConfigRecordsTest, UnitCountAndTheLargestChip) {
  struct Case {
    uint32_t blocks, dies;
    bool builds;
    uint8_t byte3;
  };
  // Byte 3 counts 1024-block units (at least 1); 262,144 blocks and more would wrap it.
  const Case cases[] = {
      {512, 1, true, 1},      {2048, 1, true, 2},    {2048, 2, true, 4},    {16384, 1, true, 16},
      {131072, 1, true, 128}, {65536, 3, true, 192}, {131072, 2, false, 0}, {65536, 4, false, 0},
  };
  // Three dies of 65536 blocks make 192 units and still fit. Four make 256, which a byte would
  // store as 0, so the build must fail.
  for (const Case& c : cases) {
    OrganisationRecord r{};
    EXPECT_EQ(BuildFlashOrganisation(Part(c.blocks, c.dies, 4096, 64), &r), c.builds)
        << c.blocks << " x " << c.dies;
    if (!c.builds) continue;
    EXPECT_EQ(r[3], c.byte3);
    EXPECT_EQ(r[4] & 0x0F, 0) << "every unit holds 1024 blocks";
  }
  EXPECT_EQ(TotalBlocks(4152, 2), 14336u);
  EXPECT_EQ(TotalBlocks(128, 2), 256u);
}

}  // namespace
}  // namespace station
