// The L2P step: the zone pages, the SLC block page and the reserve block pool page of every page
// group, decoded from the pages the host kept, against the capacity plan they were cut from.
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "systables/system_block_layout.h"
#include "systables/system_tables.h"
#include "systables/zone_tables.h"
#include "systables_fixture.h"

namespace preformat::systables {
namespace {

using testing::SystemTablesFixture;

// Runs the L2P build against a host that keeps the pages, then decodes those pages and compares
// their entries with the plan's block lists. A test fills the fixture with a valid plan first and
// only then changes single fields, since the preparation would overwrite earlier changes. Each
// CE's list is used from both ends: the free block table takes the tail, the zones follow
// downwards, and SLC blocks come from the head. The later tests cover the stop at the host
// capacity, the sector count sent, refused plans and the older layout, where a regenerated group A
// map decides the pages.
constexpr uint16_t kPerZone = 16;
// Capacity is positions x this unit: a prepared group has 3 x 16 + 5 = 53 positions, so 53 x 64 =
// 3,392.
constexpr uint32_t kUnit = 64;

// Page group g's plan: per CE 100 good groups (CE c's entry i is 1000 g + 100 c + 2 i), spare 2,
// three full zones and a partial one of five positions.
void PlanGroup(SystemTablesFixture& f, int g) {
  CapacityPlan::Group& group = f.run.capacityPlan.groups[g];
  for (int ce = 0; ce < f.run.CeCount(); ++ce) {
    // Whatever the list held before is dropped, because the tests index it from its end and rely
    // on exactly 100 entries.
    group.goodGroups[ce].clear();
    for (int i = 0; i < 100; ++i)
      group.goodGroups[ce].push_back(static_cast<uint16_t>(1000 * g + 100 * ce + 2 * i));
  }
  // The figures have to fit together: 53 zone positions, 30 free blocks, 2 spare and 3 SLC blocks
  // take 88 of the 100 entries, so a prepared plan is not refused for short lists.
  group.goodGroupCount = 100;
  group.unit = kUnit;
  group.spare = 2;
  group.fullZones = 3;
  group.remainder = 5;
  group.remainderZone = true;
  group.computed = true;
}

// Works on the caller's fixture and returns the same object. With fewer groups than the plan can
// hold, numberOfPBD is what limits the build to those planned here.
SystemTablesFixture& Prepared(SystemTablesFixture& f, int groups) {
  f.info.blocksPerZone = kPerZone;
  f.info.freeBlocksPerPG = 30;
  f.info.slcBlocksPerPG = 3;
  f.state.numberOfPBD = static_cast<uint8_t>(groups);
  for (int g = 0; g < groups; ++g) PlanGroup(f, g);
  return f;
}

// Entries are big-endian and interleaved by CE. With two CEs, position 2 of CE 1 is at + 2 x (2 x
// 2 + 1) = at + 10.
uint16_t Entry(const std::vector<uint8_t>& page, size_t at, size_t position, size_t ces,
               size_t ce) {
  return platform::GetBe16(page.data() + at + 2 * (position * ces + ce));
}

TEST(L2pTest, EveryPageOfOneGroupDecodes) {
  SystemTablesFixture f(2, 2);
  Prepared(f, 1);
  ASSERT_TRUE(BuildL2pBlocks(f.run));
  EXPECT_TRUE(f.host.faults.empty());
  EXPECT_FALSE(f.Logged("OBP flow start:"));
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock);
  // Four zone pages, then the pool page; no SLC block page without page groups.
  ASSERT_EQ(block.size(), 5u);
  const auto& list0 = f.run.capacityPlan.groups[0].goodGroups;
  constexpr size_t kFree = 32;  // freeBlocksPerPG + spare
  for (uint16_t z = 0; z < 4; ++z) {
    SCOPED_TRACE(z);
    const auto& page = *block.at(static_cast<uint16_t>(slots::kFirstL2p + z));
    EXPECT_EQ(page.data.size(), 16384u);
    EXPECT_EQ(page.sectors, 12);
    EXPECT_EQ(std::vector<uint8_t>(page.spare.begin(), page.spare.begin() + 8),
              (std::vector<uint8_t>{0xBF, static_cast<uint8_t>(z), 0, 1, 0, 0, 0, l2p::kZone}));
    const size_t positions = z < 3 ? kPerZone : 5;
    // Zones run down the list from just below the free blocks: zone 0 starts at index 99 - 32 =
    // 67, and zone 3 ends with its fifth position at 99 - 32 - 48 - 4 = 15.
    for (size_t i = 0; i < positions; ++i)
      for (size_t ce = 0; ce < 2; ++ce)
        EXPECT_EQ(Entry(page.data, 0, i, 2, ce), list0[ce][99 - kFree - kPerZone * z - i]);
    // Past the zone's entries the preset 0xFF, then the zero table.
    EXPECT_EQ(Entry(page.data, 0, positions, 2, 0), 0xFFFF);
    // These four bytes sit on both sides of the two boundaries: the preset ends at 4,096 and the
    // zero table at 5,632.
    EXPECT_EQ(page.data[4095], 0xFF);
    EXPECT_EQ(page.data[4096], 0x00);
    EXPECT_EQ(page.data[5631], 0x00);
    EXPECT_EQ(page.data[5632], 0xFF);
  }
  const auto& pool = *block.at(slots::kFirstL2p + 4);
  EXPECT_EQ(pool.spare[1], 4);
  EXPECT_EQ(pool.spare[7], l2p::kReservePool);
  EXPECT_EQ(pool.data[0], 0x80);
  // The free block table takes the tail of each list, last entry first: indexes 99 down to 68,
  // ending right above zone 0's first entry at 67.
  for (size_t i = 0; i < kFree; ++i)
    for (size_t ce = 0; ce < 2; ++ce)
      EXPECT_EQ(Entry(pool.data, l2p::pool::kFreeTableOffset, i, 2, ce), list0[ce][99 - i]);
  EXPECT_EQ(Entry(pool.data, l2p::pool::kFreeTableOffset, kFree, 2, 0), 0xFFFF);
  EXPECT_EQ(pool.data[l2p::pool::kSlcTableOffset], 0xFF) << "no SLC table without page groups";
  EXPECT_EQ(pool.data[l2p::pool::kCeMapOffset + 128], 2) << "CE 1's page map";
  EXPECT_EQ(platform::GetBe16(pool.data.data() + l2p::pool::kGroupACountOffset), 256);
  EXPECT_EQ(pool.data[l2p::pool::kGroupABitmapOffset], 0x00);
  EXPECT_EQ(platform::GetBe16(pool.data.data() + 4992), 0x2024);

  // Positions are counted once, not once per CE: with two CEs the group still has 53 x 64 = 3,392.
  const uint32_t capacity = (3 * kPerZone + 5) * kUnit;
  EXPECT_EQ(uint32_t{f.state.pageGroup[0].capacity}, capacity);
  EXPECT_EQ(uint32_t{f.state.Capacity}, capacity);
  EXPECT_EQ(f.state.numberOfZones, 4);
  EXPECT_EQ(f.state.pageGroup[0].startZoneNo, 0);
}

TEST(L2pTest, PageGroupsAddTheSlcPageAndNumberZonesAcrossGroups) {
  SystemTablesFixture f(2, 2);
  Prepared(f, 2);
  f.info.multiPageGroup = 1;
  ASSERT_TRUE(BuildL2pBlocks(f.run));
  EXPECT_TRUE(f.Logged("OBP flow start:"));
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock);
  ASSERT_EQ(block.size(), 12u);  // per group: four zones, the SLC page, the pool page
  struct Expect {
    uint16_t slot;
    uint8_t zone, group, kind;
  };
  // Only the first and last zone of each group are listed. The SLC and pool pages carry the number
  // after their group's last zone, so slots 8, 9 and 10 all say zone 4 and are told apart by group
  // and kind.
  const Expect expected[] = {{4, 0, 0, 0},  {7, 3, 0, 0},  {8, 4, 0, 2},  {9, 4, 0, 1},
                             {10, 4, 1, 0}, {13, 7, 1, 0}, {14, 8, 1, 2}, {15, 8, 1, 1}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.slot);
    const auto& page = *block.at(e.slot);
    EXPECT_EQ(page.spare[1], e.zone);
    EXPECT_EQ(page.spare[6], e.group);
    EXPECT_EQ(page.spare[7], e.kind);
  }
  // The SLC block table: the first three of every CE's list, on its page and in the pool.
  const auto& list1 = f.run.capacityPlan.groups[1].goodGroups;
  // SLC blocks come from the head of the list, the end opposite to the free blocks, so the two do
  // not meet while the list is long enough.
  for (size_t i = 0; i < 3; ++i) {
    for (size_t ce = 0; ce < 2; ++ce) {
      EXPECT_EQ(Entry(block.at(14)->data, 0, i, 2, ce), list1[ce][i]);
      EXPECT_EQ(Entry(block.at(15)->data, l2p::pool::kSlcTableOffset, i, 2, ce), list1[ce][i]);
    }
  }
  // The boundary is the first entry after the SLC blocks, indexed by group and then CE: index 3 of
  // CE 1 in group 1 is 1000 + 100 + 6 = 1106.
  EXPECT_EQ(uint16_t{f.state.slcBoundary[1][1]}, list1[1][3]);
  EXPECT_EQ(f.state.pageGroup[1].startZoneNo, 4);
  EXPECT_EQ(f.state.numberOfZones, 8);
  EXPECT_EQ(uint32_t{f.state.Capacity}, 2 * (3 * kPerZone + 5) * kUnit);
}

TEST(L2pTest, HostCapacityReachedEndsTheGroups) {
  SystemTablesFixture f(1, 1);
  Prepared(f, 2);
  // Group 0 alone brings 3,392, so the limit is passed after it. That group is still written
  // whole, and the group count drops from 2 to 1 without the step failing.
  f.context.Capacity = 100;  // below group 0's capacity
  ASSERT_TRUE(BuildL2pBlocks(f.run));
  EXPECT_EQ(f.state.numberOfPBD, 1);
  EXPECT_EQ(f.state.numberOfZones, 4);
  EXPECT_EQ(f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock).size(), 5u);
}

TEST(L2pTest, SectorCountOfTheL2pPages) {
  struct Case {
    int ces;
    uint8_t is2p;
    uint8_t groupSectors;
    uint8_t sent;
  };
  // In these rows 8 sectors go out just for a single CE without 2p whose group has 8. A count of
  // 11 is sent as 12, and either 2p or a second CE turns 8 into 12.
  const Case cases[] = {{1, 0, 8, 8}, {1, 0, 11, 12}, {1, 1, 8, 12}, {2, 0, 8, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ces << " CEs, 2p " << int{c.is2p} << ", "
                                      << int{c.groupSectors} << " sectors");
    SystemTablesFixture f(c.ces, 1);
    Prepared(f, 1);
    f.state.pageGroup[0].Is2pPG = c.is2p;
    f.state.pageGroup[0].sectorsPerPage = c.groupSectors;
    ASSERT_TRUE(BuildL2pBlocks(f.run));
    for (const auto& [page, stored] : f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock))
      EXPECT_EQ(stored->sectors, c.sent) << page;
  }
}

TEST(L2pTest, RefusedPlansAndPages) {
  struct Case {
    const char* name;
    void (*spoil)(SystemTablesFixture&);
    const char* line;
  };
  // Two rows ask for more than the 100 listed blocks: five full zones need 5 x 16 + 5 = 85 on top
  // of the 32 free and spare ones, and 300 free blocks exceed the list by themselves.
  const Case cases[] = {
      {"no blocks per zone", [](SystemTablesFixture& f) { f.info.blocksPerZone = 0; },
       "blocksPerZone is 0"},
      {"lists shorter than the zones",
       [](SystemTablesFixture& f) { f.run.capacityPlan.groups[0].fullZones = 5; },
       "fewer blocks than its zones take"},
      {"free blocks past the table", [](SystemTablesFixture& f) { f.info.freeBlocksPerPG = 300; },
       "fewer blocks than the free block table takes"},
      {"page group 0 without a plan",
       [](SystemTablesFixture& f) { f.run.capacityPlan.groups[0].computed = false; },
       "no plan for page group 0"},
      {"a zone page read back different",
       [](SystemTablesFixture& f) {
         // Spare reads stay untouched, so the data comparison is what fails. Byte 7 is the low
         // byte of CE 1's entry at position 1.
         f.host.on_read = [](const PreformatPageRequest& r, uint8_t* buffer) {
           if ((r.mode & PF_MODE_SPARE) == 0) buffer[7] ^= 0x80;
         };
       },
       "< Failed > - Comparing PZone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTablesFixture f(2, 2);
    Prepared(f, 1);
    // This has to follow the preparation, which would otherwise put the valid values back.
    c.spoil(f);
    EXPECT_FALSE(BuildL2pBlocks(f.run));
    EXPECT_TRUE(f.Logged(c.line));
  }
}

// The older layout with its SLC table area: a header extension that marks pages 0, 1, 5 and 8
// to 15 bad.
void OlderLayout(SystemTablesFixture& f) {
  IdbtDescriptor& d = f.context.Ces[0].descriptor;
  d.layoutVersion = 0x10;
  d.pmtInfoInIdbt = true;
  // A set bit marks a bad page, so the buffer is cleared first to leave all other pages good. 0x23
  // has bits 0, 1 and 5 set, and 0xFF in the next byte covers pages 8 to 15.
  std::fill(d.sideBuffer.begin(), d.sideBuffer.end(), uint8_t{0});
  d.sideBuffer[0] = 0x23;
  d.sideBuffer[1] = 0xFF;
  f.context.SlcTableArea.assign(8192, 0);
  f.info.cellType = 0;
}

TEST(OlderLayoutTest, L2pPagesArePlacedByTheRegeneratedGroupAMap) {
  SystemTablesFixture f(1, 1);
  Prepared(f, 1);
  OlderLayout(f);
  // With the remap on, a slot is an index into the group A map and not a page number, which makes
  // the regenerated map visible in where the pages land.
  f.info.scrambleRemap = 1;
  ASSERT_TRUE(BuildL2pBlocks(f.run));
  // Good pages 2, 3, 4, 6, 7, 16, 17, ...: the L2P slots from kFirstL2p on land on page 7, 16,
  // 17, ..., not on the identity map the earlier steps left.
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock);
  std::vector<uint16_t> pages;
  for (const auto& [page, stored] : block) pages.push_back(page);
  // The literal pages below depend on this: slot 4 is the fifth good page, 7, and the four slots
  // after it get 16 to 19.
  static_assert(slots::kFirstL2p == 4);
  EXPECT_EQ(pages, (std::vector<uint16_t>{7, 16, 17, 18, 19}));
  // The regenerated map stays in the run after the step, so its entries can be checked directly:
  // slot 0 is the first good page, 2.
  EXPECT_EQ(f.run.shortMap.Page(0), 2);
  EXPECT_EQ(f.run.shortMap.Page(5), 16);
  EXPECT_EQ(block.at(19)->spare[7], l2p::kReservePool);
}

TEST(OlderLayoutTest, L2pGroupAMapFailures) {
  struct Case {
    const char* name;
    void (*spoil)(SystemTablesFixture&);
    const char* line;
    uint32_t error;
  };
  // Both rows fail while the map is being made, before the first page write, so the host must hold
  // no page at all and the error code must be set.
  const Case cases[] = {
      {"merge with the group page table refused",
       [](SystemTablesFixture& f) { f.info.cellType = 99; }, "Generate pg0 groupa map failed",
       PF_ERROR_GROUP_A_MAP},
      {"SLC-only mode",
       [](SystemTablesFixture& f) {
         f.context.Ces[0].descriptor.modeByte = IdbtDescriptor::kSlcOnlyMode;
       },
       "SLC-only group A map", PF_ERROR_GROUP_A_MAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTablesFixture f(1, 1);
    Prepared(f, 1);
    OlderLayout(f);
    c.spoil(f);
    EXPECT_FALSE(BuildL2pBlocks(f.run));
    EXPECT_TRUE(f.Logged(c.line));
    EXPECT_EQ(f.context.LastError, c.error);
    EXPECT_TRUE(f.host.pages.empty());
  }
}

}  // namespace
}  // namespace preformat::systables
