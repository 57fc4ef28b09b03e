// What the library refuses: unknown types, dead or foreign handles, bad buffers and pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plm_test_support.h"

namespace {

using plm_test::AskGroup;
using plm_test::GroupAnswer;
using plm_test::GroupGetter;
using plm_test::ScopedTable;

const std::vector<GroupGetter> kAllGroups = {PLM_GetGroupATable, PLM_GetGroupAOddTable,
                                             PLM_GetGroupBTable, PLM_GetGroupCTable};

// Also true for a buffer without entries, but AskGroup allocates at least one.
bool AllEmpty(const std::vector<uint16_t>& buffer) {
  return std::all_of(buffer.begin(), buffer.end(),
                     [](uint16_t entry) { return entry == PLM_EMPTY_ENTRY; });
}

TEST(PlmRefusals, TypesOutsideOneToNineteenGetNoHandle) {
  // 0 and 20 lie just outside the range. 0x10001 has 1 in its low 16 bits, so a type cut to 16
  // bits would pass as type 1.
  for (int type : {0, -1, 20, 255, 0x10001}) {
    EXPECT_EQ(PLM_Initialize(type), nullptr) << "type " << type;
  }
}

TEST(PlmRefusals, NullDestroyedAndForeignHandlesAreRefused) {
  // No handle may be opened between this one's destruction and the end of the loop: a new record
  // could get the same address and make the old value live again.
  PLM_HANDLE destroyed = PLM_Initialize(7);
  ASSERT_NE(destroyed, nullptr);
  ASSERT_EQ(PLM_Destroy(destroyed), 1);
  int not_a_handle = 0;
  for (PLM_HANDLE handle :
       {static_cast<PLM_HANDLE>(nullptr), destroyed, static_cast<PLM_HANDLE>(&not_a_handle)}) {
    for (GroupGetter getter : kAllGroups) {
      const GroupAnswer answer = AskGroup(getter, handle);
      EXPECT_EQ(answer.result, 0);
      EXPECT_EQ(answer.count, 0);
      EXPECT_TRUE(AllEmpty(answer.buffer));
    }
    EXPECT_EQ(PLM_GetCellType(handle), 0);
    EXPECT_EQ(PLM_GetPagesPerBlock(handle), 0);
    // Both start at 9 so that a write by the refused call would show.
    int group = 9;
    int position = 9;
    EXPECT_EQ(PLM_GetGroupPageInfo(handle, 0, &group, &position), 0);
    EXPECT_EQ(group, 9);
    EXPECT_EQ(position, 9);
    EXPECT_EQ(PLM_Destroy(handle), 0);
  }
}

TEST(PlmRefusals, HandlesOfOneTypeAreIndependent) {
  // Each call to PLM_Initialize gives its own handle, though both lead to the same shared layout;
  // destroying one must leave the other readable.
  PLM_HANDLE first = PLM_Initialize(12);
  ScopedTable second(12);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second.get(), nullptr);
  EXPECT_NE(first, second.get());
  ASSERT_EQ(PLM_Destroy(first), 1);
  EXPECT_EQ(PLM_GetPagesPerBlock(second.get()), 512);
}

TEST(PlmRefusals, BadBuffersAreRefused) {
  ScopedTable table(10);  // 256 pages in group A
  uint16_t list[4] = {};
  int count = 7;
  for (GroupGetter getter : kAllGroups) {
    count = 7;
    EXPECT_EQ(getter(table.get(), nullptr, 512, &count), 0);
    EXPECT_EQ(count, 0);
    // Group C of this two-level type is empty and would fit in four entries, so for that getter
    // the null `count` alone causes the refusal.
    EXPECT_EQ(getter(table.get(), list, 4, nullptr), 0);
    EXPECT_TRUE(std::all_of(std::begin(list), std::end(list),
                            [](uint16_t entry) { return entry == PLM_EMPTY_ENTRY; }));
    count = 7;
    EXPECT_EQ(getter(table.get(), list, 0, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(getter(table.get(), list, -4, &count), 0);
  }
}

TEST(PlmRefusals, AGroupLargerThanTheCapacityIsRefusedNotCut) {
  ScopedTable table(10);
  // One entry less than the 256 pages needed; the exact fit below must succeed.
  const GroupAnswer short_one = AskGroup(PLM_GetGroupATable, table.get(), 255);
  EXPECT_EQ(short_one.result, 0);
  EXPECT_EQ(short_one.count, 0);
  EXPECT_TRUE(AllEmpty(short_one.buffer));

  const GroupAnswer exact = AskGroup(PLM_GetGroupATable, table.get(), 256);
  EXPECT_EQ(exact.result, 1);
  EXPECT_EQ(exact.count, 256);
  EXPECT_EQ(exact.buffer.back(), 510);  // sequential MLC: the lower page of the last word line
}

TEST(PlmRefusals, PagesOutsideTheBlockAndNullOutsAreRefused) {
  ScopedTable table(15);  // 258 pages
  int group = 9;
  int position = 9;
  // 258 is the first page past the end. 1 << 20 has only zeros in its low 16 bits, so a page cut
  // to 16 bits would be taken for page 0.
  for (int page : {-1, 258, 1 << 20}) {
    EXPECT_EQ(PLM_GetGroupPageInfo(table.get(), page, &group, &position), 0) << page;
  }
  EXPECT_EQ(group, 9);
  EXPECT_EQ(position, 9);
  EXPECT_EQ(PLM_GetGroupPageInfo(table.get(), 0, nullptr, &position), 0);
  EXPECT_EQ(PLM_GetGroupPageInfo(table.get(), 0, &group, nullptr), 0);
  // The last page is the upper page of the last word line: 258 / 3 = 86 lines, so group 2,
  // position 85.
  EXPECT_EQ(PLM_GetGroupPageInfo(table.get(), 257, &group, &position), 1);
  EXPECT_EQ(group, 2);
  EXPECT_EQ(position, 85);
}

}  // namespace
