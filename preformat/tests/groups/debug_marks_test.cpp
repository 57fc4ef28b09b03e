// The debug lists: what the two files give, where their lists are cut, and what marking them does.
#include "groups/debug_marks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "groups/group_buffer.h"
#include "groups_fixture.h"
#include "platform/testing/temp_folder.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using testing::GroupsRun;
using ::testing::HasSubstr;
using V = std::vector<uint16_t>;

// Checks the debug lists from text to tables: parsing the two text forms, reading them from a
// folder, and applying the result to a run. Blocks and pages travel together in a DebugLists,
// which ReadDebugLists fills and ApplyDebugLists takes with the plane count. Blocks are marked in
// the maps of CE 0, while pages are cleared from a group's page map and lower its page count. The
// parsers cut or drop unusable input, and entries outside the CE or the block are skipped when
// applied.
TEST(DebugMarksTest, LdbtTextGivesTheFifthWordAsADecimalBlock) {
  const struct {
    const char* text;
    std::optional<uint16_t> block;
  } cases[] = {
      {"Mark LDBT Block Address 123\n", 123},
      {"a b c d\n0 trailing words", 0},
      {"a b c d 65534", 65534},
      {"a b c d 65535", std::nullopt},  // the list's end mark, never a block
      {"a b c d 70000", std::nullopt},
      {"a b c d 1A", std::nullopt},
      {"a b c d -5", std::nullopt},
      {"a b c", std::nullopt},
      {"", std::nullopt},
  };
  // The text is printed on a mismatch because the loop gives the cases no other name.
  for (const auto& c : cases) EXPECT_EQ(ParseLdbtText(c.text), c.block) << c.text;
}

// A section is a label with hex values up to FFFF, then a label with first and last pairs up to a
// pair starting with FFFF. Ranges include both ends: 10,12 gives 0x10, 0x11 and 0x12. The limit
// counts single values and range members together, so with a limit of 6 the value 3 leaves room
// for 0x3C to 0x40 only.
TEST(DebugMarksTest, DebugTestTextGivesBothSectionsAndCutsThemAtTheirLimits) {
  const struct {
    const char* text;
    size_t block_limit;
    V blocks;
    V pages;
  } cases[] = {
      {"Block: 1a,2B,FFFF,\nRange: 10,12,\nFFFF,0,\nPage: 5,FFFF,\nRange: 7,8,FFFF,FFFF,",
       64,
       {0x1A, 0x2B, 0x10, 0x11, 0x12},
       {5, 7, 8}},
      // A range reaching FFFE ends the section and is taken, as far as the list goes.
      {"B 3,FFFF, R 3C,FFFE, P FFFF, R FFFF,FFFF,", 6, {3, 0x3C, 0x3D, 0x3E, 0x3F, 0x40}, {}},
      {"B 1,2,3,4,FFFF, R FFFF,0,", 3, {1, 2, 3}, {}},
      // A range running backwards or a value of five digits breaks the section off.
      {"B 1,FFFF, R 9,4, P 1,FFFF, R FFFF,0,", 64, {1}, {}},
      {"B 12345,FFFF,", 64, {}, {}},
      {"B zz,", 64, {}, {}},
      {"", 64, {}, {}},
  };
  for (const auto& c : cases) {
    DebugLists lists;
    ParseDebugTestText(c.text, c.block_limit, 1000, &lists);
    EXPECT_EQ(lists.blocks, c.blocks) << c.text;
    EXPECT_EQ(lists.pages, c.pages) << c.text;
  }
  // The range 0 to FFFE names 65535 pages, so the page limit of 1000 decides the size here.
  DebugLists lists;
  ParseDebugTestText("B FFFF, R FFFF,0, P FFFF, R 0,FFFE,", 64, 1000, &lists);
  EXPECT_EQ(lists.pages.size(), 1000u);
}

TEST(DebugMarksTest, FilesOfTheFolderGiveTheListsWithTheLdbtBlockFirst) {
  GroupsRun r;
  r.log.Supervisor();
  platform::testing::TempFolder folder;
  // An ofstream does not create missing directories, and a failed open would pass silently below.
  std::filesystem::create_directories(folder.path());
  {
    // Neither file has been written yet, which must give empty lists.
    DebugLists none = ReadDebugLists(r.run, folder.path());
    EXPECT_TRUE(none.blocks.empty());
    EXPECT_TRUE(none.pages.empty());
  }
  // Each unnamed stream closes at the end of its statement, so the text is on disk before the
  // lists are read.
  std::ofstream(folder.File("ldbt.txt")) << "Mark LDBT Block Address 40\n";
  std::ofstream(folder.File("dbgtest.txt")) << "Block: 3,FFFF,\nRange: 8,9,\nFFFF,0,\n"
                                               "Page: 11,FFFF,\nRange: FFFF,0,\n";
  const DebugLists lists = ReadDebugLists(r.run, folder.path());
  // 40 is decimal from ldbt.txt and stays ahead of the entries from dbgtest.txt, which are hex:
  // there the page text 11 means 0x11, or 17.
  EXPECT_EQ(lists.blocks, (V{40, 3, 8, 9}));
  EXPECT_EQ(lists.pages, (V{0x11}));
  const std::string text = r.log.Text();
  EXPECT_THAT(text, HasSubstr("Mark LDBT BLock Address: 40"));
  EXPECT_THAT(text, HasSubstr("Mark Block table:"));
  EXPECT_THAT(text, HasSubstr("Address: 3"));
  EXPECT_THAT(text, HasSubstr("Mark Page table:"));
}

TEST(DebugMarksTest, MarkingBlocksTakesTheirPlaneGroupInEveryMapOfCeZero) {
  GroupsRun r;
  r.state.numberOfPBD = 2;
  r.info.isTlc = 1;
  r.info.multiPageGroup = 1;
  // With two planes, block 7 takes 6 and 7, and block 20 takes 20 and 21. Blocks 64 and 500 lie
  // outside the 64 blocks of CE 0 and must mark nothing.
  ApplyDebugLists(r.run, {V{7, 20, 64, 500}, V{}}, 2);
  const std::vector<uint32_t> marked = {6, 7, 20, 21};
  // Going through all 64 blocks also catches a mark on a neighbour that should have stayed good.
  for (uint32_t b = 0; b < 64; ++b) {
    const bool expected = std::find(marked.begin(), marked.end(), b) != marked.end();
    EXPECT_EQ(BlockBad(r.Image(0).badBlockBitmap, b), expected) << b;
    EXPECT_EQ(PgtNibble(r.Image(0), r.Descriptor(0), b) == 0xF, expected) << b;
    EXPECT_EQ(BlockBad(BmtBitmap(r.Image(0), r.Descriptor(0), 0), b), expected) << b;
    EXPECT_EQ(BlockBad(BmtBitmap(r.Image(0), r.Descriptor(0), 1), b), expected) << b;
    EXPECT_EQ(GroupBufferView(r.context.GroupBuffers[0]).BlockMarked(b), expected) << b;
    EXPECT_FALSE(BlockBad(r.Image(1).badBlockBitmap, b)) << b;
  }
  EXPECT_THAT(r.log.Text(), HasSubstr("Debug block 64 lies past the 64 blocks of CE 0"));
}

TEST(DebugMarksTest, EachDistinctPageIsMarkedAndCountedOnce) {
  GroupsRun r;
  testing::GoodTables(r.run.imageFinal.get(), {0, 1, 2, 3, 4, 5});
  // Page 2 is listed twice but counts once, and page 256 is past the last page, 255. Two pages are
  // lost, so 256 becomes 254.
  ApplyDebugLists(r.run, {V{}, V{2, 4, 2, 256}}, 2);
  const std::span<const uint8_t> map =
      GroupPageMap(static_cast<const TableImage::Ce&>(r.Image(0)), r.Descriptor(0), 0);
  ASSERT_FALSE(map.empty());
  // Page 0 is the highest bit of the first byte and a set bit means good: 0xFC for pages 0 to 5
  // loses 0x20 and 0x08, leaving 0xD4.
  EXPECT_EQ(map[0], 0xD4);  // pages 0, 1, 3 and 5 still good; 2 and 4 marked
  EXPECT_EQ(uint16_t{r.state.pageGroup[0].pagesPerBlock}, 254);  // a copy: the record is packed
  // The sector total must follow the lowered page count, at 8 sectors a page: 2032.
  EXPECT_EQ(r.run.slcPages.sectorsPerBlock[0], 8u * 254);

  GroupsRun none;
  ApplyDebugLists(none.run, {}, 2);
  EXPECT_EQ(uint16_t{none.state.pageGroup[0].pagesPerBlock}, 256);
}

}  // namespace
}  // namespace preformat
