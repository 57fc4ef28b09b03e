// The erase-fail map: which blocks an entry marks, in which maps, and what ends the list.
#include "groups/erase_fail_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "groups_fixture.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using testing::GroupsRun;
using ::testing::HasSubstr;

// Checks how a list of erase-failed blocks, held as big-endian words, ends up as bad marks.
// BadInAllMaps reads a CE back through the LDBT bitmap, the first BMT bitmap and the PGT nibble,
// where 0xF means bad. It reports any block on which the three disagree and returns the bad ones
// in ascending order. The tests feed lists straight to MarkEraseFailList, or let
// MarkEraseFailBlocks request them from the host for one CE after another.
std::vector<uint32_t> BadInAllMaps(GroupsRun& r, int ce) {
  std::vector<uint32_t> bad;
  for (uint32_t b = 0; b < r.Descriptor(ce).blockCount; ++b) {
    const bool ldbt = BlockBad(r.Image(ce).badBlockBitmap, b);
    const bool bmt = BlockBad(BmtBitmap(r.Image(ce), r.Descriptor(ce), 0), b);
    const bool pgt = PgtNibble(r.Image(ce), r.Descriptor(ce), b) == 0xF;
    EXPECT_EQ(ldbt, bmt) << "block " << b;
    EXPECT_EQ(ldbt, pgt) << "block " << b;
    if (ldbt) bad.push_back(b);
  }
  return bad;
}

// The counter follows accepted entries, not marked blocks: 7 marks two blocks but counts one, and
// 2 listed twice marks 2 and 3 once but counts two. Entries past the CE are neither marked nor
// counted.
TEST(EraseFailMapTest, AnEntryMarksItsPlaneGroupAndItselfInTheThreeMaps) {
  const struct {
    int planes;
    std::vector<uint16_t> list;
    std::vector<uint32_t> bad;
    uint16_t counted;
  } cases[] = {
      {2, {7}, {6, 7}, 1},
      {1, {7}, {6, 7}, 1},  // the pair's first block and the block that failed
      {1, {6}, {6}, 1},
      {4, {5}, {4, 5}, 1},
      {2, {64}, {}, 0},  // the block count itself lies past the CE
      {2, {63, 65}, {62, 63}, 1},
      {2, {10, 0x0000, 20}, {10, 11}, 1},  // 0x0000 ends the list
      {2, {10, 0xFFFF, 20}, {10, 11}, 1},
      {2, {2, 2}, {2, 3}, 2},
  };
  for (const auto& c : cases) {
    GroupsRun r;
    // The 0xFF filling places the end mark 0xFFFF right after the last entry.
    std::vector<uint8_t> list(512, 0xFF);
    for (size_t i = 0; i < c.list.size(); ++i) {
      // High byte first: block 7 is stored as 0x00, 0x07.
      list[2 * i] = static_cast<uint8_t>(c.list[i] >> 8);
      list[2 * i + 1] = static_cast<uint8_t>(c.list[i]);
    }
    MarkEraseFailList(r.run, 1, list, c.planes);
    EXPECT_EQ(BadInAllMaps(r, 1), c.bad) << c.planes << " planes, first entry " << c.list[0];
    EXPECT_EQ(r.Image(1).numErsFailBlk, c.counted);
    EXPECT_EQ(BadInAllMaps(r, 0), std::vector<uint32_t>{}) << "CE 0 untouched";
  }
}

TEST(EraseFailMapTest, ReadsEveryCeAndKeepsTheEntriesAsTheHostSentThem) {
  GroupsRun r;
  r.host.eraseFail[0] = {0x0102, 9};  // 0x0102 lies past 64 blocks: ignored
  r.host.eraseFail[1] = {0x0021, 0x0005};
  ASSERT_TRUE(MarkEraseFailBlocks(r.run));
  EXPECT_EQ(r.host.codes,
            (std::vector<int>{PF_EVENT_READ_BLOCK_STATUS, PF_EVENT_READ_BLOCK_STATUS}));
  // 0x0102 is block 258 and is skipped without ending the list, so 9 is still reached.
  EXPECT_EQ(BadInAllMaps(r, 0), (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(BadInAllMaps(r, 1), (std::vector<uint32_t>{4, 5, 32, 33}));
  // Stops here on a wrong count, before the stored bytes are compared.
  ASSERT_EQ(r.Image(1).numErsFailBlk, 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(r.Image(1).eraseFailBlocks.data());
  // Entries stay in the host's byte order and sequence, 0x0021 before 0x0005, with the end mark
  // behind them.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
            (std::vector<uint8_t>{0x00, 0x21, 0x00, 0x05, 0xFF, 0xFF}));
  // One accepted entry on CE 0 and two on CE 1; the skipped 0x0102 is left out.
  EXPECT_THAT(r.log.Text(), HasSubstr("Total of erase fail blocks : 3"));
}

TEST(EraseFailMapTest, RefusedReadOrOverflowingListFails) {
  {
    GroupsRun r;
    // 0xFCFC is not skipped like other values past the CE: it fails the whole call, although a
    // usable block 3 follows.
    r.host.eraseFail[1] = {0xFCFC, 3};
    EXPECT_FALSE(MarkEraseFailBlocks(r.run));
    EXPECT_THAT(r.log.Text(), HasSubstr("[ CE1 ] erase fail block too much"));
  }
  {
    GroupsRun r;
    r.host.refused = {PF_EVENT_READ_BLOCK_STATUS};
    EXPECT_FALSE(MarkEraseFailBlocks(r.run));
    EXPECT_THAT(r.log.Text(), HasSubstr("< Fail > - Read blocks status"));
    // The first refusal ends the run, so CE 1 is not asked.
    EXPECT_EQ(r.host.codes.size(), 1u);
  }
}

}  // namespace
}  // namespace preformat
