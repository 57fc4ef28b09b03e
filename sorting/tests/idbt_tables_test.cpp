// What the initial bad-block table writing is made of: grade text, capacity, the table marks and
// the page plan of a table block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/idbt_format.h"
#include "idbtwrite/idbt_grade.h"
#include "idbtwrite/idbt_image.h"
#include "idbtwrite/idbt_page_plan.h"
#include "platform/byte_order.h"
#include "sorting_api.h"

namespace sorting::idbtwrite {
namespace {

// Sectors are 512 bytes, so 2048 of them make one MB of 1024 x 1024 bytes.
constexpr uint32_t kSectorsPerMb = 2048;

// Built from the whole range and not as a C string, so zero bytes inside the text and after it
// take part in the comparison.
std::string Text(const GradeText& text) {
  return std::string(text.begin(), text.end());
}

TEST(IdbtGradeTest, GradeTextFields) {
  struct Case {
    const char* what;
    // In order: capacity in sectors, grade, pages of the block, pages in the groups, kind, SLC
    // only, pseudo 1P. The lost pages L are the third less the fourth, so 256 and 56 give L = 200,
    // which shows as A4 in the text. The capacities are rounded in units of 1024 MB: 7783 / 1024
    // is just over 7.6, 7772 / 1024 just under.
    GradeInput input;
    const char* expected;  // '.' for a zero byte; zeros after the text
  };
  // "ZE", GB, grade byte, lost pages, kind bits, letter, "1", SLC flag.
  const Case cases[] = {
      // 7.6 GB (7,783 MB) rounds up, 7.59 GB (7,772 MB) does not.
      {"rounds up at .6",
       {7783 * kSectorsPerMb, 0, 256, 256, 0, false, false},
       "ZE08"
       "0"
       "00"
       "00"
       "B1."},
      {"stays below .6",
       {7772 * kSectorsPerMb, 0, 256, 256, 0, false, false},
       "ZE07"
       "0"
       "00"
       "00"
       "B1."},
      {"L = 200",
       {0, 0, 256, 56, 0, false, false},
       "ZE00"
       "0"
       "A4"
       "00"
       "P1."},
      {"L = 300",
       {0, 0, 512, 212, 0, false, false},
       "ZE00"
       "0"
       "CB"
       "00"
       "P1."},
      {"L = 100 stands",
       {0, 0, 128, 28, 0, false, false},
       "ZE00"
       "0"
       "64"
       "00"
       "P1."},
      {"kind 3",
       {0, 0, 256, 56, 3, false, false},
       "ZE00"
       "0"
       "A4"
       "08"
       "F1."},
      {"kind 2",
       {0, 0, 256, 256, 2, false, false},
       "ZE00"
       "0"
       "00"
       "04"
       "F1."},
      {"kind 1",
       {0, 0, 256, 256, 1, false, false},
       "ZE00"
       "0"
       "00"
       "02"
       "F1."},
      {"has a grade",
       {0, 1, 256, 256, 0, false, false},
       "ZE00"
       "."
       "00"
       "00"
       "B1."},
      {"SLC only and pseudo 1P",
       {0, 0, 256, 256, 0, true, true},
       "ZE00"
       "0"
       "00"
       "00"
       "B1V"},
      {"SLC only",
       {0, 0, 256, 256, 0, true, false},
       "ZE00"
       "0"
       "00"
       "00"
       "B1E"},
      {"pseudo 1P",
       {0, 0, 256, 256, 0, false, true},
       "ZE00"
       "0"
       "00"
       "00"
       "B1U"},
      // More group pages than the block has: nothing lost, no wrap to a huge L.
      {"group over the block",
       {0, 0, 64, 80, 0, false, false},
       "ZE00"
       "0"
       "00"
       "00"
       "B1."},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // The dots keep the expected text free of zero bytes, which would end the C string early. They
    // become zeros here, and the padding to the full field length then makes the comparison cover
    // the zeros after the text too.
    std::replace(expected.begin(), expected.end(), '.', '\0');
    expected.resize(kGradeBytes, '\0');
    EXPECT_EQ(Text(MakeGradeText(c.input)), expected) << c.what;
  }
}

// The cases follow a scale that gets coarser: up to 127 the count stands as it is, from 128 it
// goes up by one for two pages, and from 256 by one for four. So 200 gives 128 + 72 / 2 = 164
// (0xA4) and 300 gives 192 + 44 / 4 = 203 (0xCB). Past 511 the expected byte is the low byte of
// the count: 600 - 512 = 88 (0x58).
TEST(IdbtGradeTest, LostPagesCompressIntoOneByte) {
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0},      {127, 127}, {128, 128},  {200, 0xA4},
                                                {255, 191},  {256, 192}, {300, 0xCB}, {511, 255},
                                                {512, 0x00}, {600, 0x58}};
  for (const auto& [lost, byte] : cases) EXPECT_EQ(CompressLostPages(lost), byte) << lost;
}

// A header page with the given page groups: {in use, capacity}.
std::vector<uint8_t> HeaderWithGroups(std::vector<std::pair<bool, uint32_t>> groups, uint32_t own) {
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  // The count takes in groups whose own flag is 0, so the case with a group not in use has two
  // groups counted and must skip the second by its flag.
  page[idbt::kPageGroupsInUse] = static_cast<uint8_t>(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    uint8_t* record = page.data() + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    record[idbt::kGroupInUse] = groups[g].first ? 1 : 0;
    platform::PutLe32(record + idbt::kGroupCapacity, groups[g].second);
  }
  // Capacities are little-endian 32-bit values, unlike the big-endian 16-bit block counts and page
  // addresses in the same table.
  platform::PutLe32(page.data() + idbt::kUsableCapacity, own);
  return page;
}

TEST(IdbtGradeTest, RecordCapacity) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, uint32_t>> groups;
    // In order: quick sorting, table blocks, length of the list, pseudo 1P. Quick sorting starts
    // from the header's own 5,000 and not from the group's 100, and an empty list must give 0
    // instead of dividing by it.
    CapacityInput input;
    uint32_t expected;
  };
  const Case cases[] = {
      {"first two groups", {{true, 100}, {true, 20}, {true, 3}}, {}, 120},
      {"pseudo 1P: the first", {{true, 100}, {true, 20}}, {false, 0, 0, true}, 100},
      {"a group not in use", {{true, 100}, {false, 20}}, {}, 100},
      {"no groups: the header's", {}, {}, 5000},
      // Level 5: 1,000 table blocks over a list of 40 scale 5,000 by 25.
      {"quick sorting scales", {{true, 100}}, {true, 1000, 40, false}, 125000},
      {"quick sorting without a list", {{true, 100}}, {true, 1000, 0, false}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> header = HeaderWithGroups(c.groups, 5000);
    EXPECT_EQ(RecordCapacity(header.data(), c.input), c.expected) << c.what;
  }
}

// Gives the tests a table whose header counts 24 bad blocks while its bitmap is still empty. The
// expected counts therefore come from adjusting the header fields by the newly marked blocks, not
// from counting the bitmap again.
class IdbtMarkTest : public ::testing::Test {
 protected:
  IdbtMarkTest() : table_(idbt::kTableBytes, 0) {
    settings_.sortingECC = 24;
    settings_.interfaceMode = 1;
    settings_.sortingBadColumn = 1;
    settings_.sortingLevel = SORTING_LEVEL_NORMAL;
    settings_.sortingMode = SORTING_MODE_PAGE;
    settings_.modeBits = 0x11;
    settings_.patternType = 3;
    settings_.obpMlc = 2;
    settings_.physicalBlocks = settings_.realPhysicalBlocks = 1024;
    settings_.diesPerCE = settings_.realDiesPerCE = 1;
    uint8_t* t = table_.data();
    // Bit 6 is set here so that the level 6 test can see it cleared and the others can see it
    // kept.
    t[idbt::kTableFlags] = 0xC3;
    platform::PutBe16(t + idbt::kTotalBlocks, 1024);
    platform::PutBe16(t + idbt::kGoodBlocks, 1000);
    platform::PutBe16(t + idbt::kBadBlocks, 24);
    platform::PutBe16(t + idbt::kIdbt1pBlock, 6);
    platform::PutBe16(t + idbt::kSoftEccBlock, 9);
    t[idbt::kPageGroupsInUse] = 2;
    // The two groups get different map offsets, 100 and 101, so a map written with the other
    // group's offset is noticed.
    for (size_t g = 0; g < 2; ++g) {
      platform::PutBe16(
          t + idbt::kPageGroups + idbt::kPageGroupBytes * g + idbt::kGroupBlockTableOffset,
          static_cast<uint16_t>(100 + g));
    }
    // The input points at the fixture's settings, so a test that changes settings_ later changes
    // what MarkTable reads without touching input_.
    input_.settings = &settings_;
    input_.table_blocks = 1024;
    input_.unit_set_byte = 0x05;
    input_.year = 2026;
    input_.month = 12;
    input_.day = 13;
  }

  SortingSettings settings_{};
  MarkInput input_;
  std::vector<uint8_t> table_;
};

// Offsets are plain numbers here, so a format constant that moves makes this test fail instead of
// moving the expectation along with it.
TEST_F(IdbtMarkTest, EngineBytesOfTheHeaderByteForByte) {
  const MarkReport report = MarkTable(table_.data(), input_);
  const uint8_t* t = table_.data();
  EXPECT_EQ(t[23], 24);
  EXPECT_EQ(t[26], 0xA0);  // interface mode, bad-column sorting
  EXPECT_THAT(std::vector<uint8_t>(t + 27, t + 32), ::testing::ElementsAre(0, 0, 0x11, 3, 2));
  EXPECT_EQ(t[268], 0x05);
  // The last four bytes are the date: day 13, month 12, then the year little-endian, 2026 being
  // 0x07EA.
  EXPECT_THAT(std::vector<uint8_t>(t + 269, t + 277),
              ::testing::ElementsAre(0x18, 0x00, 0x00, 0x01, 13, 12, 0xEA, 0x07));
  EXPECT_EQ(t[9], 0xC3);  // kept outside level 6
  EXPECT_TRUE(idbt::ChecksumValid(t));
  EXPECT_EQ(report.newly_marked, 2u);
}

// A TLC partner is the other block of the even and odd pair: 6 brings 7, and 9 brings 8. A block
// that was bad before is not counted again, so with 9 marked beforehand the bad count goes from 24
// to 25 only.
TEST_F(IdbtMarkTest, TableBlocksAndTheirTlcPartnersMarkedOnceInBitmapAndGroupTables) {
  struct Case {
    const char* what;
    bool tlc;
    std::vector<uint32_t> marked_before;
    std::vector<uint32_t> expected_marked;
    uint32_t newly;
  };
  const Case cases[] = {
      {"MLC", false, {}, {6, 9}, 2},
      {"TLC adds partners", true, {}, {6, 7, 8, 9}, 4},
      {"a table block already bad", false, {9}, {6, 9}, 1},
  };
  for (const Case& c : cases) {
    // MarkTable changes the table in place, so a case works on its own copy; otherwise the marks
    // of one case would lower the count of the next.
    std::vector<uint8_t> table = table_;
    settings_.tlc = c.tlc ? 1 : 0;
    for (uint32_t b : c.marked_before) idbt::MarkBlock(table.data(), b);
    const MarkReport report = MarkTable(table.data(), input_);
    const uint8_t* t = table.data();
    std::vector<uint32_t> marked;
    for (uint32_t b = 0; b < 1024; ++b) {
      if (idbt::BlockMarked(t, b)) marked.push_back(b);
    }
    EXPECT_EQ(marked, c.expected_marked) << c.what;
    EXPECT_EQ(report.newly_marked, c.newly) << c.what;
    EXPECT_EQ(platform::GetBe16(t + idbt::kBadBlocks), 24 + c.newly) << c.what;
    // What the bad count gains the good count loses, so their sum stays at the 1024 total blocks.
    EXPECT_EQ(platform::GetBe16(t + idbt::kGoodBlocks), 1000 - c.newly) << c.what;
    // Group g's block mapping table sits at its offset in table page 1 + g.
    for (size_t g = 0; g < 2; ++g) {
      const uint8_t* map = t + idbt::kPageBytes * (1 + g) + 100 + g;
      // Block b is bit b % 8 of byte b / 8, so block 9 is bit 1 of byte 1. The expected list
      // includes a block that was bad already, so the group maps must show it even though it is
      // not newly marked.
      for (uint32_t b : c.expected_marked) {
        EXPECT_NE(map[b / 8] & 1 << (b % 8), 0) << c.what << " group " << g << " block " << b;
      }
    }
    EXPECT_TRUE(idbt::ChecksumValid(t)) << c.what;
  }
}

TEST_F(IdbtMarkTest, LevelSixClearsTableFlagBitSix) {
  settings_.sortingLevel = SORTING_LEVEL_SCAN_INITIAL_DEFECT;
  MarkTable(table_.data(), input_);
  // 0xC3 less bit 6 (0x40) is 0x83; the other flag bits must stay.
  EXPECT_EQ(table_[idbt::kTableFlags], 0x83);
}

TEST_F(IdbtMarkTest, GapBlocksLeaveTheBadCountAndNeverUnderflowIt) {
  struct Case {
    const char* what;
    // The first two cases both expect 2 x (1024 - 1000) = 48, also by die, where the table has
    // just 1024 blocks. With four table dies over two real ones, a table die has 4096 / 4 = 1024
    // blocks, of which 2 x 1000 / 4 = 500 are real, leaving 524.
    uint32_t by_die, dies, real_dies, physical, real_physical, table_blocks;
    bool gap, real_gap;
    uint32_t expected_gap;
  };
  const Case cases[] = {
      {"gap of two dies", 0, 2, 2, 1000, 1000, 2048, true, false, 48},
      {"gap by die", 1, 2, 2, 1000, 1000, 1024, true, false, 48},
      {"real gap", 0, 1, 1, 1024, 1000, 1024, false, true, 24},
      // Fewer real dies than table dies: the real blocks of a table die are 2 x 1000 / 4.
      {"fewer real dies", 0, 4, 2, 1024, 1000, 4096, false, true, 524},
  };
  for (const Case& c : cases) {
    settings_.idbtByDie = c.by_die;
    settings_.diesPerCE = static_cast<uint8_t>(c.dies);
    settings_.realDiesPerCE = static_cast<uint8_t>(c.real_dies);
    settings_.physicalBlocks = static_cast<uint16_t>(c.physical);
    settings_.realPhysicalBlocks = static_cast<uint16_t>(c.real_physical);
    input_.table_blocks = c.table_blocks;
    input_.gap = c.gap;
    input_.real_gap = c.real_gap;
    EXPECT_EQ(GapBlocks(input_), c.expected_gap) << c.what;
    std::vector<uint8_t> table = table_;
    MarkTable(table.data(), input_);
    // 24 bad before; the gap never takes more than that; 2 table blocks added.
    const uint32_t bad = 24 - std::min<uint32_t>(c.expected_gap, 24) + 2;
    // The gaps in these cases are 24 or more, so the 24 earlier bad blocks drop to 0 and the two
    // table blocks leave a count of 2.
    EXPECT_EQ(platform::GetBe16(table.data() + idbt::kBadBlocks), bad) << c.what;
  }
}

// An image whose 1P table places header, group 0, pages 5 and 6 at pages 0-3 and whose 2P table
// places them at 4-7, with the bad-column page at 8.
std::vector<uint8_t> PlacedImage(uint16_t sectors) {
  std::vector<uint8_t> image(idbt::kImageBytes, 0);
  for (size_t slot : {size_t{0}, idbt::kTable2pOffset}) {
    uint8_t* t = image.data() + slot;
    const uint16_t first = slot == 0 ? 0 : 4;
    t[idbt::kPageGroupsInUse] = 1;
    t[idbt::kPageGroups + idbt::kGroupSectorsPerTablePage] = 16;
    // The mapping page is stored as a sector number, while pages 5 and 6 below are stored as page
    // numbers. With 16 sectors a page, the 1P group goes to sector 16 (page 1) and the 2P group to
    // sector 80 (page 5).
    platform::PutBe16(t + idbt::kPageGroups + idbt::kGroupMappingPage, (first + 1) * sectors);
    platform::PutBe16(t + idbt::kTablePage5Address, first + 2);
    platform::PutBe16(t + idbt::kTablePage6Address, first + 3);
  }
  platform::PutBe16(image.data() + idbt::kHeaderPageAddress, 0);
  // The 2P header's address is kept in the 1P slot, whereas the bad-column page's address is
  // written to the 2P slot and counts in sectors, 8 x 16 = 128.
  platform::PutBe16(image.data() + idbt::k2pHeaderPageAddress, 4);  // a page number
  platform::PutBe16(image.data() + idbt::kTable2pOffset + idbt::kPlacements, 8 * sectors);
  return image;
}

// Writes one digit per page of the block: 2 for a table page, 1 for a dummy, 3 for FF fill and 0
// for a page with none of these.
std::string Kinds(const PagePlan& plan) {
  std::string kinds;
  for (const PlannedPage& page : plan.pages)
    kinds += static_cast<char>('0' + static_cast<int>(page.kind));
  return kinds;
}

TEST(IdbtPagePlanTest, KindsOfEveryPage) {
  struct Case {
    const char* what;
    // After the two sizes come the fill bit, dummies, flash type, TLC and whether the bad-column
    // page is planned. The last one turns page 8 into a ninth table page in the first case.
    PagePlanInput input;
    std::string kinds;
  };
  // 16 pages of 16 sectors; flash type 0 has every page as lower page.
  const Case cases[] = {
      {"no fill, no dummies: only the table pages",
       {16, 16, false, false, 0, false, true},
       "2222222220000000"},
      {"fill bit: FF elsewhere", {16, 16, true, false, 0, false, false}, "2222222233333333"},
      {"type 0 dummies", {16, 16, false, true, 0, false, false}, "2222222211111111"},
      {"TLC dummies over a third of the pages",
       {16, 16, true, true, 0, true, false},
       "2222222233333333"},
      {"TLC dummies reach page 5 of 16", {16, 16, false, true, 0, true, false}, "2222222200000000"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = PlacedImage(c.input.sectors_per_page);
    const PagePlan plan = MakePagePlan(image.data(), c.input);
    EXPECT_EQ(plan.failure, "") << c.what;
    // Table pages take precedence over fill and dummies. In the last case the TLC dummies end
    // within the first third of the block, where table pages already stand, so no digit 1 is left
    // to see.
    EXPECT_EQ(Kinds(plan), c.kinds) << c.what;
    // Group 0 asks for 16 sectors per table page, and the plan limits that to 8.
    EXPECT_EQ(plan.sector_count, 8u) << c.what;
  }
}

TEST(IdbtPagePlanTest, TablePagesCarryTheirImagePagesAndLength) {
  // The plan holds pointers into the image and not copies, as the comparison of addresses below
  // shows, so the image has to outlive the plan.
  const std::vector<uint8_t> image = PlacedImage(16);
  const PagePlan plan = MakePagePlan(image.data(), {16, 16, false, false, 0, false, true});
  const uint8_t* base = image.data();
  // A table takes seven image pages of 0x1000 bytes, so the 2P header is at 0x7000 and the
  // bad-column page at 0xE000. Within a table, the header, group 0 and pages 5 and 6 are at 0,
  // 0x1000, 0x5000 and 0x6000.
  const std::vector<const uint8_t*> expected = {base,          base + 0x1000, base + 0x5000,
                                                base + 0x6000, base + 0x7000, base + 0x8000,
                                                base + 0xC000, base + 0xD000, base + 0xE000};
  for (size_t p = 0; p < expected.size(); ++p) {
    EXPECT_EQ(plan.pages[p].data, expected[p]) << p;
    // Eight sectors of 512 bytes are 4096, one whole image page.
    EXPECT_EQ(plan.pages[p].length, 8u * 512) << p;
  }
}

// The failure text numbers pages by their place in the image, so 7 is the 2P header. Page 16 is
// the first one outside a block whose pages run from 0 to 15.
TEST(IdbtPagePlanTest, TablePagesThatCollideOrFallOutsideTheBlockFailThePlan) {
  struct Case {
    const char* what;
    size_t field;
    uint16_t value;
    const char* failure;
  };
  const Case cases[] = {
      {"2P header on the 1P header", idbt::k2pHeaderPageAddress, 0,
       "table pages 0 and 7 both at page 0"},
      {"page 6 past the block", idbt::kTablePage6Address, 16,
       "table page 6 at page 16, outside the block's 16 pages"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = PlacedImage(16);
    platform::PutBe16(image.data() + c.field, c.value);
    const PagePlan plan = MakePagePlan(image.data(), {16, 16, false, false, 0, false, false});
    EXPECT_EQ(plan.failure, c.failure) << c.what;
  }
}

// A group value of 0 counts as 8 and larger values are cut to 8; a smaller one also shortens the
// data, so 4 sectors give 2048 bytes.
TEST(IdbtPagePlanTest, SectorCountIsGroupZerosAtMostEight) {
  const std::pair<uint8_t, uint32_t> cases[] = {{4, 4}, {8, 8}, {16, 8}, {0, 8}};
  for (const auto& [group_sectors, expected] : cases) {
    std::vector<uint8_t> image = PlacedImage(16);
    image[idbt::kPageGroups + idbt::kGroupSectorsPerTablePage] = group_sectors;
    const PagePlan plan = MakePagePlan(image.data(), {16, 16, false, false, 0, false, false});
    EXPECT_EQ(plan.sector_count, expected) << int{group_sectors};
    EXPECT_EQ(plan.pages[0].length, expected * 512) << int{group_sectors};
  }
}

TEST(IdbtImageTest, ComposedImageTakesTheSourcesOnePlaneTableAndPlacesEachSlotFromItsSlot) {
  // The source ends where the bad-column page would begin, so composing may read the two table
  // slots and nothing after them.
  std::vector<uint8_t> source(idbt::kBadColumnOffset, 0);
  // i * 7 alone repeats after 256 bytes; adding the page number makes the same offset differ by 7
  // between the two slots, so a byte taken from the wrong slot shows up.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  // The filler marks bytes that ComposeImage leaves as they were.
  std::vector<uint8_t> image(idbt::kImageBytes, 0xEE);
  ComposeImage(image.data(), source.data());
  uint8_t* two = image.data() + idbt::kTable2pOffset;
  const uint8_t* source_two = source.data() + idbt::kTable2pOffset;
  // The 2P slot: the source's 1P table except the page addresses of the source's 2P table.
  const std::vector<size_t> two_fields = {36,  37,  84,  85,  132, 133, 180,
                                          181, 224, 225, 226, 227, 277, 278};
  // ASSERT stops at the first wrong byte, which the index names, instead of reporting thousands of
  // them.
  for (size_t i = 0; i < idbt::kTableBytes; ++i) {
    const bool placed = std::find(two_fields.begin(), two_fields.end(), i) != two_fields.end();
    ASSERT_EQ(two[i], placed ? source_two[i] : source[i]) << i;
  }
  // The 1P slot: the analysis's fields from the source, the rest as the image had it.
  const std::vector<size_t> one_fields = {
      20,  21,  229, 230, 231, 232, 233, 236, 237, 242, 243, 244, 245, 277, 278, 286, 287, 288, 289,
      291, 292, 293, 294, 295, 296, 36,  37,  84,  85,  132, 133, 180, 181, 224, 225, 226, 227};
  for (size_t i = 0; i < idbt::kTableBytes; ++i) {
    const bool placed = std::find(one_fields.begin(), one_fields.end(), i) != one_fields.end();
    ASSERT_EQ(image[i], placed ? source[i] : 0xEE) << i;
  }
  // The bad-column page is not part of the composition, so its first byte still holds the filler.
  EXPECT_EQ(image[idbt::kBadColumnOffset], 0xEE);
}

}  // namespace
}  // namespace sorting::idbtwrite
