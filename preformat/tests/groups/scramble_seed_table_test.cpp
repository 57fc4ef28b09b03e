// The scramble seed tables by kind, their re-ordering by the group A map, and their hand-over.
#include "groups/scramble_seed_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "groups_fixture.h"

namespace preformat {
namespace {

using testing::GroupsRun;
using Bytes = std::vector<uint8_t>;

// A table is 4 head bytes and then seeds of 2 bytes: 148 bytes hold 72 seeds, 1,036 hold 516.
// Kinds 0 and 9 must give the same length and first twelve bytes as kind 1.
TEST(ScrambleSeedTableTest, KindsHaveTheirLengthsAndFixedBytes) {
  const struct {
    uint8_t kind;
    size_t length;
    Bytes head;
  } cases[] = {
      {2, 148, {0x64, 0x00, 0x00, 0x00, 0xE5, 0x6C, 0xB7, 0x8E, 0x74, 0xD5, 0xC8, 0xBB}},
      {1, 1036, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8, 0x62, 0x9D, 0x45, 0xA3}},
      {0, 1036, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8, 0x62, 0x9D, 0x45, 0xA3}},
      {9, 1036, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8, 0x62, 0x9D, 0x45, 0xA3}},
  };
  for (const auto& c : cases) {
    const Bytes table = MakeSeedTable(c.kind);
    ASSERT_EQ(table.size(), c.length) << int{c.kind};
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 12), c.head) << int{c.kind};
  }
  // All 128 seeds of kind 3 are the same bytes, so the whole table can be compared and not just
  // its head.
  Bytes kind3(260, 0xAA);
  std::fill_n(kind3.begin(), 4, 0x00);
  EXPECT_EQ(MakeSeedTable(3), kind3);
}

// Entry i of the order names the position that seed i moves to, not the seed to fetch. An entry
// past the table is skipped and the seed's own position is left alone.
TEST(ScrambleSeedTableTest, ReorderingMovesSeedsAndSkipsPositionsPastTheTable) {
  for (uint8_t kind : {1, 2, 3}) {
    const Bytes first = MakeSeedTable(kind);
    // Gives 516 positions for kind 1, 72 for kind 2 and 128 for kind 3, so the order below touches
    // the exact end of each table.
    const size_t positions = (first.size() - 4) / 2;
    auto seed = [](const Bytes& t, size_t i) { return Bytes{t[4 + 2 * i], t[5 + 2 * i]}; };
    // Seed 0 to the last position, seed 1 past the table, seed 2 to position 0.
    const std::vector<uint16_t> order = {static_cast<uint16_t>(positions - 1),
                                         static_cast<uint16_t>(positions), 0, 5000};
    const Bytes second = ReorderSeedTable(kind, order);
    ASSERT_EQ(second.size(), first.size()) << int{kind};
    // The four head bytes are no seeds and must not move.
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), Bytes(first.begin(), first.begin() + 4));
    EXPECT_EQ(seed(second, positions - 1), seed(first, 0)) << int{kind};
    EXPECT_EQ(seed(second, 0), seed(first, 2)) << int{kind};
    EXPECT_EQ(seed(second, 1), seed(first, 1)) << "untouched positions keep the table's seed";
  }
  // Kind 2's positions are its 72 seeds: a map of 1,024 pages writes none past them.
  std::vector<uint16_t> long_order(1024);
  // Seeds 0 to 71 are sent to positions 1023 down to 952, all past the table, and positions 0 to
  // 71 are named only by entries that have no seed.
  for (size_t i = 0; i < long_order.size(); ++i) long_order[i] = static_cast<uint16_t>(1023 - i);
  EXPECT_EQ(ReorderSeedTable(2, long_order).size(), 148u);
}

TEST(ScrambleSeedTableTest, TheHostReceivesTheTableAsStoredOrByTheShortMap) {
  GroupsRun r;
  r.info.seedTableKind = 2;
  r.run.shortMap.pages[0] = 1;
  r.run.shortMap.pages[1] = 0;
  // Two entries swap the first two seeds; the count keeps the rest of the page array out of the
  // order.
  r.run.shortMap.count = 2;
  ASSERT_TRUE(SendSeedTable(r.run, BuildSteps::SeedOrder::kStored));
  ASSERT_TRUE(SendSeedTable(r.run, BuildSteps::SeedOrder::kByShortMap));
  ASSERT_EQ(r.host.seedTables.size(), 2u);
  EXPECT_EQ(r.host.seedTables[0], MakeSeedTable(2));
  const Bytes& sent = r.host.seedTables[1];
  ASSERT_EQ(sent.size(), 148u);
  EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 8), (Bytes{0xB7, 0x8E, 0xE5, 0x6C}));
  // The map names positions 0 and 1 only, so from byte 8 on the table must equal the stored one.
  EXPECT_EQ(Bytes(sent.begin() + 8, sent.end()),
            Bytes(r.host.seedTables[0].begin() + 8, r.host.seedTables[0].end()));

  // A refusal by the host has to come back as false, which lets the build stop with its seed table
  // error.
  r.host.refused = {PF_EVENT_WRITE_SEED_TABLE};
  EXPECT_FALSE(SendSeedTable(r.run, BuildSteps::SeedOrder::kStored));
}

}  // namespace
}  // namespace preformat
