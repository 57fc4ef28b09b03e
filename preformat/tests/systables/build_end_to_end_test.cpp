// A whole build through the library's exports: the defect tables a sorting run leaves are served
// by a host that keeps every page the build writes. The build runs to its end, and every page it
// wrote decodes to the tables the build reports in its state record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "fake_host.h"
#include "idbt_block_pages.h"
#include "platform/byte_order.h"
#include "preformat_api.h"
#include "systables/system_block_layout.h"

namespace preformat::systables {
namespace {

using load::testing::TableBlock;
using load::testing::TableShape;
using preformat::testing::FakeHost;

constexpr uint16_t kTableBlock = 2;

struct Drive {
  Drive(int ces, uint8_t channels, const TableShape& shape) : channels(channels) {
    for (int n = 0; n < ces; ++n) {
      tables.emplace_back(shape, kTableBlock);
      // PGT nibbles as a sorting run leaves them: 0 for a good block, 0xF for a bad one.
      for (uint16_t p : {load::testing::kPgtPage5, load::testing::kPgtPage6}) {
        std::vector<uint8_t>& pgt = tables.back().page(p);
        std::fill(pgt.begin(), pgt.end(), 0);
      }
      for (uint16_t b : shape.bad_blocks) {
        uint8_t& nibbles = tables.back().page(load::testing::kPgtPage5)[b / 2];
        nibbles = static_cast<uint8_t>(nibbles | (b % 2 == 0 ? 0x0F : 0xF0));
      }
    }
    host.ecc_layout = {0, 40, 1, 7};
    host.read = [this](const PreformatPageRequest& r) {
      auto* data = static_cast<uint8_t*>(r.data);
      std::fill_n(data, r.length, 0xFF);  // an erased page reads as all ones
      const size_t ce = size_t{r.bank} * this->channels + r.channel;
      if (ce >= tables.size() || r.block != kTableBlock) return true;
      auto& pages = tables[ce].pages();
      const auto it = pages.find(r.page);
      if (it != pages.end())
        std::memcpy(data, it->second.data(), std::min<size_t>(r.length, it->second.size()));
      return true;
    };
  }

  PreFormatInfo Info(const TableShape& shape) const {
    PreFormatInfo info;
    std::memset(&info, 0, sizeof info);
    info.structureLength = PREFORMAT_INFO_SIZE;
    info.structureVersion = PREFORMAT_INFO_VERSION;
    info.numberOfChannels = channels;
    info.numberOfBanks = static_cast<uint8_t>((tables.size() + channels - 1) / channels);
    info.numberOfPlanes = 2;
    info.pageSize = 8192;
    info.pagesPerBlock = shape.pages_per_block;
    info.blocksPerZone = 128;
    info.freeBlocksPerPG = 20;
    info.slcBlocksPerPG = 10;
    info.IDBTAddress.numberOfDevices = static_cast<uint8_t>(tables.size());
    for (size_t n = 0; n < tables.size(); ++n)
      info.IDBTAddress.entry[n] = {kTableBlock, load::testing::kHeaderPage,
                                   static_cast<uint8_t>(0xA0 + n)};
    return info;
  }

  uint8_t channels;
  std::vector<TableBlock> tables;
  FakeHost host;
};

// Blocks `first` to `end` - 1 for SLC use.
std::vector<uint16_t> SlcBlocks(uint16_t first, uint16_t end) {
  std::vector<uint16_t> blocks;
  for (uint16_t b = first; b < end; ++b) blocks.push_back(b);
  return blocks;
}

bool Bad(const std::vector<uint8_t>& bitmap, size_t at, uint32_t block) {
  return (bitmap[at + block / 8] >> (block % 8) & 1) != 0;
}

TEST(BuildEndToEndTest, TheBuildRunsToTheEndAndEveryPageWrittenDecodes) {
  struct Case {
    const char* name;
    int ces;
    uint8_t channels;
    std::vector<uint16_t> badBlocks;
    uint8_t groups = 1;
    bool pageGroups = false;
    bool tlc = false;
    std::vector<uint16_t> slcBlocks = {};
    // Tables for one plane on two-plane flash: the capacity must be the one-plane tables' own.
    bool onePlane = false;
  };
  const Case cases[] = {
      {"one CE", 1, 1, {}},
      {"two CEs on two channels", 2, 2, {9, 40}},
      {"four CEs on two channels", 4, 2, {33, 101, 500}},
      {"two page groups", 2, 1, {77}, 2, true},
      {"TLC with SLC page groups", 2, 2, {51}, 2, true, true, SlcBlocks(40, 64)},
      {"one plane forced", 2, 2, {9, 40}, 1, false, false, {}, true},
      {"one plane forced, four CEs", 4, 2, {33, 101, 500, 700}, 1, false, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableShape shape;
    shape.groups = c.groups;
    shape.bad_blocks = c.badBlocks;
    shape.slc_blocks = c.slcBlocks;
    Drive drive(c.ces, c.channels, shape);
    PreFormatInfo info = drive.Info(shape);
    info.multiPageGroup = c.pageGroups ? 1 : 0;
    info.isTlc = c.tlc ? 1 : 0;
    info.forceOnePlane = c.onePlane ? 1 : 0;
    preformat::testing::TestLog log;
    info.logObject = log.holder();
    ReadNftlStateInfo state;
    std::memset(&state, 0, sizeof state);
    std::memset(&state.fwPINFBlockNo, 0xFF, sizeof state.fwPINFBlockNo);
    PF_CONTEXT context = PF_Initialize();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(PF_RegisterEventFunction(context, &FakeHost::Event, &drive.host), 1);
    const int built = PF_BuildNFTL(context, &info, &state);
    const uint32_t code = PF_GetLastError(context);
    EXPECT_EQ(PF_Destroy(context), 1);
    ASSERT_EQ(built, 1) << "last error " << code << "\n" << log.Text();
    EXPECT_TRUE(drive.host.faults.empty());

    const auto* s = reinterpret_cast<const uint8_t*>(&state);
    const uint16_t first =
        platform::GetBe16(s + offsetof(ReadNftlStateInfo, planeEraseSystemBlock));
    const uint16_t second =
        platform::GetBe16(s + offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2);
    ASSERT_NE(first, second);

    // Every page written lies in one of the two system blocks of CE 0.
    size_t ldbt = 0, pmt = 0, pgt = 0, zones = 0, pools = 0, slc_pages = 0;
    uint8_t group = 0;
    std::vector<std::vector<uint8_t>> ldbt_bitmaps(c.ces);
    // With the group each belongs to.
    std::vector<std::pair<const FakeHost::StoredPage*, uint8_t>> zone_pages, pool_pages,
        slc_block_pages;
    for (const auto& [at, page] : drive.host.pages) {
      SCOPED_TRACE(::testing::Message() << "block " << at.block << " page " << at.page);
      ASSERT_EQ(at.channel, 0);
      ASSERT_EQ(at.bank, 0);
      if (at.block == first) {
        if (page.spare[0] == ldbt::kSpareMarker) {
          EXPECT_EQ(std::string(page.data.begin(), page.data.begin() + 8), "LDBT0000");
          EXPECT_EQ(std::string(page.spare.begin() + 1, page.spare.begin() + 5), "LDBT");
          const int ce = page.spare[ldbt::kSpareCeOffset];
          ASSERT_LT(ce, c.ces);
          EXPECT_EQ(at.page, slots::kFirstLdbt + ce);
          ldbt_bitmaps[ce].assign(page.data.begin() + ldbt::kBitmapOffset,
                                  page.data.begin() + ldbt::kBitmapOffset + ldbt::kBitmapBytes);
          ++ldbt;
        } else {
          ASSERT_EQ(page.spare[0], l2p::kSpareMarker);
          EXPECT_EQ(page.spare[l2p::kSpareOneOffset], 1);
          EXPECT_EQ(page.data.size(), info.pageSize);
          // Pages in writing order: per group its zones, its SLC block page, its pool page.
          const uint8_t kind = page.spare[l2p::kSpareKindOffset];
          EXPECT_EQ(page.spare[l2p::kSpareGroupOffset], group);
          if (kind == l2p::kZone) {
            EXPECT_EQ(page.spare[l2p::kSpareZoneOffset], zones);
            zone_pages.emplace_back(&page, group);
            ++zones;
          } else if (kind == l2p::kSlcBlocks) {
            ASSERT_TRUE(c.pageGroups);
            slc_block_pages.emplace_back(&page, group);
            ++slc_pages;
          } else {
            ASSERT_EQ(kind, l2p::kReservePool);
            EXPECT_EQ(page.data[0], 0x80);
            EXPECT_EQ(platform::GetBe16(page.data.data() + l2p::pool::kConstantsOffset), 8228);
            pool_pages.emplace_back(&page, group);
            ++pools;
            ++group;
          }
        }
      } else {
        ASSERT_EQ(at.block, second);
        ASSERT_EQ(page.spare[0], pmt::kSpareMarker);
        if (at.page < slots::kFirstPgt) {
          EXPECT_EQ(page.spare[pmt::kSpareGroupOffset], at.page);
          EXPECT_EQ(page.data[pmt::kMarkerOffset], 0xC3);
          EXPECT_EQ(page.data[pmt::kSecondMarkerOffset + 1], 0x3C);
          ++pmt;
        } else {
          EXPECT_EQ(page.spare[pgt::kSpareOneOffset], 1);
          ++pgt;
        }
      }
    }
    EXPECT_EQ(ldbt, static_cast<size_t>(c.ces));
    EXPECT_EQ(pmt, 4u);
    EXPECT_EQ(pgt, 2u * c.ces);
    EXPECT_EQ(pools, state.numberOfPBD);
    EXPECT_EQ(slc_pages, c.pageGroups ? state.numberOfPBD : 0u);
    EXPECT_EQ(zones, state.numberOfZones);
    ASSERT_GT(zones, 0u);

    // The zones and the free block tables of a page group hand out only blocks the CE's LDBT
    // holds good, its SLC block table only good blocks of the SLC table's, each block once.
    std::vector<std::vector<std::set<uint16_t>>> handed_in(pools,
                                                           std::vector<std::set<uint16_t>>(c.ces));
    const std::set<uint16_t> slc_set(c.slcBlocks.begin(), c.slcBlocks.end());
    const std::set<uint16_t> bad_set(c.badBlocks.begin(), c.badBlocks.end());
    size_t slc_handed = 0;
    auto hand_out = [&](const std::pair<const FakeHost::StoredPage*, uint8_t>& entry, size_t at,
                        size_t positions, bool slc = false) {
      const FakeHost::StoredPage* page = entry.first;
      ASSERT_LT(entry.second, handed_in.size());
      auto& handed = handed_in[entry.second];
      for (size_t i = 0; i < positions; ++i) {
        for (int ce = 0; ce < c.ces; ++ce) {
          const uint16_t block = platform::GetBe16(page->data.data() + at + 2 * (i * c.ces + ce));
          if (block == 0xFFFF) continue;
          if (slc && !slc_set.empty()) {
            EXPECT_TRUE(slc_set.count(block) && !bad_set.count(block))
                << "CE " << ce << " SLC block " << block;
            ++slc_handed;
          } else {
            EXPECT_FALSE(Bad(ldbt_bitmaps[ce], 0, block)) << "CE " << ce << " block " << block;
          }
          EXPECT_TRUE(handed[ce].insert(block).second) << "CE " << ce << " block " << block;
        }
      }
    };
    const size_t table_positions = l2p::kBlockTableEntries / c.ces;
    for (const auto& entry : zone_pages) hand_out(entry, 0, info.blocksPerZone);
    for (const auto& entry : pool_pages)
      hand_out(entry, l2p::pool::kFreeTableOffset, table_positions);
    for (const auto& entry : slc_block_pages) hand_out(entry, 0, table_positions, true);
    // Each group's SLC block table gives every CE slcBlocksPerPG of them.
    if (!slc_set.empty()) {
      EXPECT_EQ(slc_handed, size_t{info.slcBlocksPerPG} * c.ces * slc_pages);
    }
    size_t free_blocks = 0;
    for (const auto& group_blocks : handed_in)
      for (const auto& blocks : group_blocks) free_blocks += blocks.size();
    EXPECT_GE(free_blocks, size_t{zones - 1} * info.blocksPerZone * c.ces +
                               size_t{info.freeBlocksPerPG} * c.ces * pools);
    for (uint16_t block : c.badBlocks)
      for (int ce = 0; ce < c.ces; ++ce) EXPECT_TRUE(Bad(ldbt_bitmaps[ce], 0, block)) << block;
    EXPECT_TRUE(Bad(ldbt_bitmaps[0], 0, first));
    EXPECT_TRUE(Bad(ldbt_bitmaps[0], 0, second));
    // The capacity is the sum of the groups written.
    uint32_t groups_capacity = 0;
    for (size_t g = 0; g < state.numberOfPBD; ++g)
      groups_capacity +=
          platform::GetBe32(s + offsetof(ReadNftlStateInfo, pageGroup) + g * sizeof(NftlPageGroup));
    EXPECT_EQ(platform::GetBe32(s + offsetof(ReadNftlStateInfo, Capacity)), groups_capacity);
    EXPECT_GT(groups_capacity, 0u);

    // Every page group in use tells the firmware its block's pages and its page's sectors: a
    // two-plane group 0 spans both planes' pages; SLC page groups keep the SLC pages of a block.
    EXPECT_EQ(info.numberOfPlanes, c.onePlane ? 1 : 2);
    for (size_t g = 0; g < state.numberOfPBD; ++g) {
      SCOPED_TRACE(::testing::Message() << "page group " << g);
      const uint8_t* pg = s + offsetof(ReadNftlStateInfo, pageGroup) + g * sizeof(NftlPageGroup);
      const uint16_t pages = platform::GetBe16(pg + offsetof(NftlPageGroup, pagesPerBlock));
      const uint8_t sectors = pg[offsetof(NftlPageGroup, sectorsPerPage)];
      const bool two_plane = pg[offsetof(NftlPageGroup, Is2pPG)] != 0;
      EXPECT_EQ(two_plane, g == 0 && !c.onePlane);
      EXPECT_EQ(sectors, info.pageSize / 512 * (two_plane ? 2 : 1));
      if (c.pageGroups) {
        EXPECT_GT(pages, 0u);
        EXPECT_LE(pages, shape.pages_per_block);
      } else {
        EXPECT_EQ(pages, shape.pages_per_block);
      }
    }
  }
}

// A drive whose defect table has the older layout: a run of 18 table pages, the first 16 its PGT
// pages (all blocks good), the last two SLC page-mapping pages of 256 page maps each (page i of
// the run filled with 0xE0 + i). The build writes the PGT header, the 16 PGT pages and then both
// SLC page-mapping pages as the run holds them, and places its L2P pages by the group A map it
// regenerates from the header's extension.
TEST(BuildEndToEndTest, OlderLayoutWritesItsSlcPageMappingPagesAfterThePgtPages) {
  TableShape shape;
  shape.version = 0x10;
  shape.groups = 1;
  shape.extra_pages = 18;
  shape.bad_blocks = {21};
  Drive drive(1, 1, shape);
  for (uint16_t i = 0; i < 16; ++i) {
    std::vector<uint8_t>& pgt = drive.tables[0].page(load::testing::kFirstExtraPage + i);
    std::fill(pgt.begin(), pgt.end(), 0);
  }
  PreFormatInfo info = drive.Info(shape);
  info.scrambleRemap = 1;
  preformat::testing::TestLog log;
  info.logObject = log.holder();
  ReadNftlStateInfo state;
  std::memset(&state, 0, sizeof state);
  std::memset(&state.fwPINFBlockNo, 0xFF, sizeof state.fwPINFBlockNo);
  PF_CONTEXT context = PF_Initialize();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(PF_RegisterEventFunction(context, &FakeHost::Event, &drive.host), 1);
  const int built = PF_BuildNFTL(context, &info, &state);
  const uint32_t code = PF_GetLastError(context);
  EXPECT_EQ(PF_Destroy(context), 1);
  ASSERT_EQ(built, 1) << "last error " << code << "\n" << log.Text();
  EXPECT_TRUE(drive.host.faults.empty());

  const auto* s = reinterpret_cast<const uint8_t*>(&state);
  const uint16_t second =
      platform::GetBe16(s + offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2);
  const auto block = drive.host.Block(0, 0, second);
  // Header, 16 PGT pages (n = 1 for 1,024 blocks), two SLC page-mapping pages.
  ASSERT_EQ(block.size(), 1u + 16 + 2);
  // The group A map is ascending, so page order is slot order.
  std::vector<const FakeHost::StoredPage*> in_order;
  for (const auto& [page, stored] : block) in_order.push_back(stored);
  const auto& header = in_order[0]->data;
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "PGTD");
  EXPECT_EQ(platform::GetBe16(header.data() + pgt::header::kMapsPerPageOffset), 8192 / 32);
  EXPECT_EQ(platform::GetBe16(header.data() + pgt::header::kPageCountOffset), 16 + 1);
  for (size_t k = 1; k <= 16; ++k) {
    EXPECT_EQ(in_order[k]->data[1000], 0) << "PGT page " << k;
    EXPECT_EQ(in_order[k]->data[4096], 0xFF) << "PGT page " << k;
  }
  for (uint8_t i = 0; i < 2; ++i) {
    const auto& page = in_order[17 + i]->data;
    ASSERT_EQ(page.size(), 8192u);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [&](uint8_t b) { return b == 0xF0 + i; }))
        << "SLC page " << int{i};
  }
}

}  // namespace
}  // namespace preformat::systables
