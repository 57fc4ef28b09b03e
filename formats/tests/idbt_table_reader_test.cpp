// The IDBT table as the information window and the viewer read it back: pages laid out with the
// sorting engine's own table functions and written as its soft-ECC code words, plain and inverted.
#include "formats/idbt_table_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/idbt_format.h"
#include "formats/idbt_page.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"

namespace formats {
namespace {

namespace idbt = sorting::idbt;

// A header page as the sorting engine completes it: 1,000 blocks, blocks 3, 8 and 999 marked.
std::vector<uint8_t> EngineHeaderPage() {
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  std::copy_n("IDBTXXXX", 8, page.begin());
  page[idbt::kLayoutVersion] = idbt::kLayoutVersionValue;
  platform::PutBe16(&page[idbt::kTotalBlocks], 1000);
  platform::PutBe16(&page[idbt::kGoodBlocks], 997);
  page[idbt::kErrorBitThreshold] = 40;
  page[idbt::kSortingFlags] = idbt::kSortingFlagInterface | idbt::kSortingFlagByDie;
  page[idbt::kSortingLevel] = 5;
  page[idbt::kSortingMode] = 2;
  page[idbt::kPatternType] = 7;
  const uint8_t version[] = {0x18, 0x00, 0x00, 0x01};
  std::copy(std::begin(version), std::end(version), page.begin() + idbt::kVersionBytes);
  idbt::PutDate(page.data(), 2024, 5, 17);
  // Byte 256 holds a grade character, not 0x42: the reader does not ask for one.
  page[256] = 'F';
  for (uint32_t block : {3u, 8u, 999u}) idbt::MarkBlockCounted(page.data(), block);
  idbt::SetChecksum(page.data());
  return page;
}

std::vector<uint8_t> CodeWord(const std::vector<uint8_t>& page, bool inverted) {
  ze::SoftEccPageRequest request;
  request.page_size = 8192;
  request.spare_size = 640;
  request.seed = kIdbtReportSeed;
  request.data = page.data();
  request.data_length = static_cast<uint32_t>(page.size());
  std::vector<uint8_t> raw;
  std::string reason;
  EXPECT_TRUE(ze::BuildSoftEccPage(request, &raw, &reason)) << reason;
  if (inverted) {
    for (uint8_t& byte : raw) byte = static_cast<uint8_t>(~byte);
  }
  return raw;
}

TEST(IdbtTableReaderTest, PlainAndInvertedCodeWordsGiveTheEngineTablesBitmapAndSortingRecord) {
  const std::vector<uint8_t> page = EngineHeaderPage();
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "inverted" : "plain");
    const std::vector<uint8_t> raw = CodeWord(page, inverted);
    ASSERT_NE(std::memcmp(raw.data(), "IDBT", 4), 0);
    const auto table = ReadIdbtTable(raw);
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), table->page.begin()));
    EXPECT_EQ(table->bitmap_bits, 1000);
    EXPECT_EQ(table->BadBlocks(), (std::vector<uint32_t>{3, 8, 999}));
    EXPECT_TRUE(table->BlockBad(8));
    EXPECT_FALSE(table->BlockBad(9));
    // Past the bit count: not in the table, whatever the bitmap byte holds.
    EXPECT_FALSE(table->BlockBad(1000));
    EXPECT_TRUE(table->table_per_die);
    const SortingDataInfo& info = table->sorting;
    EXPECT_EQ(info.good_blocks, 997);
    EXPECT_EQ(info.bad_blocks, 3);  // counted as the engine marked them
    EXPECT_EQ(info.ecc_setting, 40);
    EXPECT_TRUE(info.ddr_mode);
    EXPECT_EQ(info.sorting_level, 5);
    EXPECT_EQ(info.sorting_mode, 2);
    EXPECT_EQ(info.sorting_pattern, 7);
    EXPECT_EQ(info.version, (std::array<uint8_t, 4>{0x18, 0x00, 0x00, 0x01}));
    EXPECT_EQ(info.day, 17);
    EXPECT_EQ(info.month, 5);
    EXPECT_EQ(info.year, 2024);  // 0x07E8: both bytes, as the engine stores the date
  }
}

// One code word, one form: the plain code word decodes only as plain, the inverted one only as
// inverted, and a page that reads "IDBT" as it lies decodes as neither (the device library's
// search alone takes that form, from the 1P block).
TEST(IdbtTableReaderTest, EachSoftEccFormDecodesOnlyItsOwnCodeWord) {
  const std::vector<uint8_t> page = EngineHeaderPage();
  std::vector<uint8_t> as_written = page;
  as_written.resize(4608, 0xFF);
  const struct {
    const char* name;
    std::vector<uint8_t> raw;
    bool plain, inverted, any;
  } cases[] = {
      {"plain code word", CodeWord(page, false), true, false, true},
      {"inverted code word", CodeWord(page, true), false, true, true},
      {"page as written", as_written, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = ze::DecodeSoftEccTablePage(c.raw, kIdbtReportSeed, false);
    const auto inverted = ze::DecodeSoftEccTablePage(c.raw, kIdbtReportSeed, true);
    EXPECT_EQ(plain.has_value(), c.plain);
    EXPECT_EQ(inverted.has_value(), c.inverted);
    for (const auto& decoded : {plain, inverted}) {
      if (decoded) {
        EXPECT_TRUE(std::equal(page.begin(), page.end(), decoded->begin()));
      }
    }
    const auto any = ze::DecodeTablePage(c.raw, kIdbtReportSeed);
    ASSERT_EQ(any.has_value(), c.any);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), any->begin()));
  }
}

TEST(IdbtTableReaderTest, FieldsAreReadAtTheirOffsetsByteForByte) {
  std::vector<uint8_t> page(4096, 0);
  std::copy_n("IDBT", 4, page.begin());
  page[10] = 0x01;  // 0x0110 = 272 bits, big-endian
  page[11] = 0x10;
  page[12] = 0x12;
  page[13] = 0x34;
  page[14] = 0x00;
  page[15] = 0x05;
  page[23] = 0x3C;
  page[26] = 0x10;  // per die, no DDR
  page[27] = 9;
  page[28] = 3;
  page[30] = 10;
  page[269] = 0xA1;
  page[270] = 0xA2;
  page[271] = 0xA3;
  page[272] = 0xA4;
  page[273] = 31;
  page[274] = 12;
  page[275] = 0xE9;
  page[276] = 0x07;
  page[512] = 0x81;       // blocks 0 and 7
  page[512 + 33] = 0x80;  // block 271, the last the count holds
  page[512 + 34] = 0x01;  // block 272: past the count
  const auto table = ParseIdbtTable(page);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->bitmap_bits, 272);
  EXPECT_EQ(table->BadBlocks(), (std::vector<uint32_t>{0, 7, 271}));
  EXPECT_TRUE(table->table_per_die);
  EXPECT_EQ(table->sorting.good_blocks, 0x1234);
  EXPECT_EQ(table->sorting.bad_blocks, 5);
  EXPECT_EQ(table->sorting.ecc_setting, 0x3C);
  EXPECT_FALSE(table->sorting.ddr_mode);
  EXPECT_EQ(table->sorting.sorting_level, 9);
  EXPECT_EQ(table->sorting.sorting_mode, 3);
  EXPECT_EQ(table->sorting.sorting_pattern, 10);
  EXPECT_EQ(table->sorting.version, (std::array<uint8_t, 4>{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(table->sorting.day, 31);
  EXPECT_EQ(table->sorting.month, 12);
  EXPECT_EQ(table->sorting.year, 2025);

  // A count whose bitmap would run past the page reads the bits past it as clear.
  platform::PutBe16(&page[10], 0xFFFF);
  page[4095] = 0x80;  // block (4095 - 512) * 8 + 7 = 28671, the last bit the page holds
  const auto wide = ParseIdbtTable(page);
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(wide->BlockBad(28671));
  EXPECT_FALSE(wide->BlockBad(28672));
  EXPECT_FALSE(wide->BlockBad(65534));
}

TEST(IdbtTableReaderTest, PagesThatHoldNoTableGiveNothing) {
  // An erased page, a code word of a page that is no table, a short page and a page whose
  // code word is damaged past correction.
  const std::vector<uint8_t> erased(4608, 0xFF);
  EXPECT_FALSE(ReadIdbtTable(erased).has_value());
  std::vector<uint8_t> other = EngineHeaderPage();
  std::copy_n("PINF", 4, other.begin());
  EXPECT_FALSE(ReadIdbtTable(CodeWord(other, false)).has_value());
  EXPECT_FALSE(ReadIdbtTable(CodeWord(other, true)).has_value());
  EXPECT_FALSE(ParseIdbtTable(other).has_value());
  const std::vector<uint8_t> page = EngineHeaderPage();
  EXPECT_FALSE(ParseIdbtTable(std::span(page).first(4095)).has_value());
  std::vector<uint8_t> damaged = CodeWord(page, false);
  for (size_t i = 0; i < 600; ++i) damaged[i * 7] ^= 0x5A;
  EXPECT_FALSE(ReadIdbtTable(damaged).has_value());
  // Read with another seed the code word does not descramble.
  EXPECT_FALSE(ReadIdbtTable(CodeWord(page, false), 0x1234).has_value());
  // The table page as it lies, not a code word: what a raw read of the 1P table block gives.
  std::vector<uint8_t> as_written = page;
  as_written.resize(4608, 0xFF);
  EXPECT_FALSE(ReadIdbtTable(as_written).has_value());
}

}  // namespace
}  // namespace formats
