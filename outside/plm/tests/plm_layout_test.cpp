// The tables of every group page type: shape, coverage and the word lines the pages pair on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <set>
#include <vector>

#include "plm_test_support.h"

namespace {

using plm_test::AskGroup;
using plm_test::GroupAnswer;
using plm_test::GroupGetter;
using plm_test::ScopedTable;

struct DocumentedType {
  int type;
  int cell_type;
  int pages_per_block;
};

void PrintTo(const DocumentedType& documented, std::ostream* out) {
  *out << "type " << documented.type << " (" << documented.cell_type << " groups, "
       << documented.pages_per_block << " pages)";
}

// As the library's layout table documents them.
const std::vector<DocumentedType> kDocumented = {
    {1, 1, 64},   {2, 1, 128},  {3, 1, 256},  {4, 2, 128},  {5, 2, 128},
    {6, 2, 128},  {7, 2, 256},  {8, 2, 256},  {9, 2, 256},  {10, 2, 512},
    {11, 2, 512}, {12, 2, 512}, {13, 3, 192}, {14, 3, 192}, {15, 3, 258},
    {16, 3, 384}, {17, 3, 384}, {18, 3, 516}, {19, 3, 516},
};

// The index is the group number that PLM_GetGroupPageInfo reports, so the order must stay A, B, C.
const std::array<GroupGetter, 3> kGroups = {PLM_GetGroupATable, PLM_GetGroupBTable,
                                            PLM_GetGroupCTable};

class EveryType : public ::testing::TestWithParam<DocumentedType> {};

// Checks each list by itself, then against the other lists through `owner`, and against the
// per-page lookup, which must lead back to the same group and position.
TEST_P(EveryType, GroupsPartitionTheBlockInAscendingListsOfAtMost256) {
  const DocumentedType& documented = GetParam();
  ScopedTable table(documented.type);
  ASSERT_NE(table.get(), nullptr);
  EXPECT_EQ(PLM_GetCellType(table.get()), documented.cell_type);
  EXPECT_EQ(PLM_GetPagesPerBlock(table.get()), documented.pages_per_block);

  // One slot for each page, -1 until a list claims it. A slot claimed twice shows an overlap, and
  // a -1 left at the end shows a gap.
  std::vector<int> owner(static_cast<size_t>(documented.pages_per_block), -1);
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(::testing::Message() << "group " << g);
    const GroupAnswer answer = AskGroup(kGroups[static_cast<size_t>(g)], table.get());
    ASSERT_EQ(answer.result, 1);
    // Type 15 has 258 pages in 3 groups, so 86 in each. Type 1 has one group, so A holds 64 pages
    // while B and C must still answer 1 with a count of 0.
    const int expected_count =
        g < documented.cell_type ? documented.pages_per_block / documented.cell_type : 0;
    EXPECT_EQ(answer.count, expected_count);
    EXPECT_LE(answer.count, 256);
    const std::vector<uint16_t> pages = answer.pages();
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    // is_sorted lets equal neighbours pass, so this check is what makes the order strictly
    // ascending.
    EXPECT_TRUE(std::adjacent_find(pages.begin(), pages.end()) == pages.end());
    // AskGroup fills the buffer with another value first, so these entries can only be empty if
    // the call wrote them.
    EXPECT_TRUE(std::all_of(answer.buffer.begin() + answer.count, answer.buffer.end(),
                            [](uint16_t entry) { return entry == PLM_EMPTY_ENTRY; }));
    for (int position = 0; position < static_cast<int>(pages.size()); ++position) {
      const uint16_t page = pages[static_cast<size_t>(position)];
      // This has to stop the test on failure, because `page` indexes `owner` on the next lines.
      ASSERT_LT(page, documented.pages_per_block);
      EXPECT_EQ(owner[page], -1) << "page " << page << " in two groups";
      owner[page] = g;
      int group_index = -1;
      int found_position = -1;
      ASSERT_EQ(PLM_GetGroupPageInfo(table.get(), page, &group_index, &found_position), 1);
      EXPECT_EQ(group_index, g) << "page " << page;
      EXPECT_EQ(found_position, position) << "page " << page;
    }
  }
  EXPECT_TRUE(std::none_of(owner.begin(), owner.end(), [](int g) { return g == -1; }))
      << "a page of the block is in no group";
}

// A word line's lower page is programmed before its upper pages.
TEST_P(EveryType, PairedPagesRiseFromGroupAToC) {
  const DocumentedType& documented = GetParam();
  ScopedTable table(documented.type);
  const std::vector<uint16_t> a = AskGroup(PLM_GetGroupATable, table.get()).pages();
  const std::vector<uint16_t> b = AskGroup(PLM_GetGroupBTable, table.get()).pages();
  const std::vector<uint16_t> c = AskGroup(PLM_GetGroupCTable, table.get()).pages();
  // Position i means the same word line in every group, so pages pair by index: position 1 of type
  // 14 holds 1, 4 and 8. Types with fewer levels have an empty `b` or `c`, and the loop then
  // checks nothing.
  for (size_t i = 0; i < b.size(); ++i) EXPECT_LT(a[i], b[i]) << "position " << i;
  for (size_t i = 0; i < c.size(); ++i) EXPECT_LT(b[i], c[i]) << "position " << i;
}

TEST_P(EveryType, AOddTableHoldsTheGroupAPagesAtOddPositions) {
  ScopedTable table(GetParam().type);
  const std::vector<uint16_t> a = AskGroup(PLM_GetGroupATable, table.get()).pages();
  const GroupAnswer odd = AskGroup(PLM_GetGroupAOddTable, table.get());
  ASSERT_EQ(odd.result, 1);
  std::vector<uint16_t> expected;
  // Positions count from 0, so the first page of group A is left out and the second is the first
  // one expected.
  for (size_t i = 1; i < a.size(); i += 2) expected.push_back(a[i]);
  EXPECT_EQ(odd.pages(), expected);
  // Group A has at most 256 pages, so at most 128 are at odd positions and this entry still lies
  // inside the buffer of 512.
  EXPECT_EQ(odd.buffer[static_cast<size_t>(odd.count)], PLM_EMPTY_ENTRY);
}

// The generator names each case by its type number. The default names count from 0, so type 5
// would show up as 4.
INSTANTIATE_TEST_SUITE_P(Plm, EveryType, ::testing::ValuesIn(kDocumented),
                         [](const ::testing::TestParamInfo<DocumentedType>& info) {
                           return "Type" + std::to_string(info.param.type);
                         });

// Known pages of the documented program orders, edges of the blocks included.
TEST(PlmPairs, PagesSitWhereTheirProgramOrderPutsThem) {
  // `group` counts 0 for A, 1 for B and 2 for C, and `position` is the index within that group's
  // list.
  struct Case {
    int type;
    int page;
    int group;
    int position;
  };
  const std::vector<Case> cases = {
      {1, 63, 0, 63},  // SLC: every page is group A
      {4, 3, 1, 1},
      {4, 4, 0, 2},  // sequential MLC
      {5, 2, 1, 0},
      {5, 3, 0, 2},
      {5, 4, 1, 1},  // staggered MLC: (0,2) (1,4) (3,6)
      {5, 125, 0, 63},
      {5, 126, 1, 62},
      {5, 127, 1, 63},
      {6, 4, 1, 0},
      {6, 5, 1, 1},
      {6, 6, 0, 4},  // even/odd MLC: (0,4) (1,5) (2,8) (3,9)
      {6, 8, 1, 2},
      {6, 12, 1, 4},
      {13, 5, 2, 1},
      {13, 4, 1, 1},  // sequential TLC
      {14, 2, 1, 0},
      {14, 5, 2, 0},
      {14, 7, 1, 2},  // staggered TLC: (0,2,5) (1,4,8)
                      // (3,7,11)
      {14, 8, 2, 1},
      {14, 11, 2, 2},
      {19, 510, 0, 171},
      {19, 513, 1, 171},
      {19, 514, 2, 170},
      {19, 515, 2, 171},
  };
  for (const Case& c : cases) {
    ScopedTable table(c.type);
    int group = -1;
    int position = -1;
    ASSERT_EQ(PLM_GetGroupPageInfo(table.get(), c.page, &group, &position), 1);
    EXPECT_EQ(group, c.group) << "type " << c.type << " page " << c.page;
    EXPECT_EQ(position, c.position) << "type " << c.type << " page " << c.page;
  }
}

TEST(PlmPairs, StaggeredMlcListsStartAndEndAsProgrammed) {
  ScopedTable table(5);
  const std::vector<uint16_t> a = AskGroup(PLM_GetGroupATable, table.get()).pages();
  const std::vector<uint16_t> b = AskGroup(PLM_GetGroupBTable, table.get()).pages();
  // The sizes are asserted first because the iterator steps below are undefined on shorter lists.
  ASSERT_EQ(a.size(), 64u);
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(std::vector<uint16_t>(a.begin(), a.begin() + 4), (std::vector<uint16_t>{0, 1, 3, 5}));
  EXPECT_EQ(a.back(), 125);
  EXPECT_EQ(std::vector<uint16_t>(b.begin(), b.begin() + 3), (std::vector<uint16_t>{2, 4, 6}));
  EXPECT_EQ(std::vector<uint16_t>(b.end() - 2, b.end()), (std::vector<uint16_t>{126, 127}));
}

}  // namespace
