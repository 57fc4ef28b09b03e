// The LDBT, PMT information and PGT writers and the system and SLC block erase, over a host that
// keeps every page written: each page is found where the layout puts it and decodes to the
// tables it was built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "systables/system_block_layout.h"
#include "systables/system_tables.h"
#include "systables_fixture.h"

namespace preformat::systables {
namespace {

using testing::SystemTablesFixture;

bool BitSet(const std::vector<uint8_t>& bytes, size_t at, uint32_t bit) {
  return (bytes[at + bit / 8] >> (bit % 8) & 1) != 0;
}

TEST(LdbtTest, OnePagePerCeDecodesToTheCeBitmap) {
  SystemTablesFixture f(3, 2);
  f.run.imageFinal->ce[1].badBlockBitmap[100 / 8] = 1u << (100 % 8);
  ASSERT_TRUE(BuildLdbt(f.run));
  EXPECT_TRUE(f.host.faults.empty());
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock);
  ASSERT_EQ(block.size(), 3u);
  for (int ce = 0; ce < 3; ++ce) {
    SCOPED_TRACE(ce);
    ASSERT_EQ(block.count(static_cast<uint16_t>(ce)), 1u);
    const auto& page = *block.at(static_cast<uint16_t>(ce));
    ASSERT_EQ(page.data.size(), 8192u);
    EXPECT_EQ(std::string(page.data.begin(), page.data.begin() + 8), "LDBT0000");
    EXPECT_EQ(page.spare[0], 0xCF);
    EXPECT_EQ(std::string(page.spare.begin() + 1, page.spare.begin() + 5), "LDBT");
    EXPECT_EQ(page.spare[7], ce);
    EXPECT_EQ(page.spare[12], 0x34);
    EXPECT_EQ(page.spare[14], 0x21);
    // Information blocks 4 and 6 and system blocks 10 and 12, each with its plane pair, on CE 0.
    for (uint32_t b : {4u, 5u, 6u, 7u, 10u, 11u, 12u, 13u})
      EXPECT_EQ(BitSet(page.data, 512, b), ce == 0) << b;
    EXPECT_FALSE(BitSet(page.data, 512, 8));
    EXPECT_EQ(BitSet(page.data, 512, 100), ce == 1);
  }
  // Every page was read back with its spare.
  EXPECT_EQ(f.Count(PF_EVENT_READ_PAGE), 6u);
}

TEST(LdbtTest, ReadBackComparesAllDataAndTwelveSpareBytes) {
  struct Case {
    const char* name;
    bool spare;     // tamper with the spare read, else the data read
    size_t offset;  // the byte changed
    bool passes;
    const char* line;
  };
  const Case cases[] = {
      {"13th spare byte", true, 12, true, nullptr},
      {"12th spare byte", true, 11, false, "< Failed > - Comparing spare buffer fail"},
      {"first spare byte", true, 0, false, "< Failed > - Comparing spare buffer fail"},
      {"last data byte", false, 8191, false, "< Failed > - Comparing data buffer fail"},
      {"bitmap byte", false, 600, false, "< Failed > - Comparing data buffer fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTablesFixture f(1, 1);
    f.host.on_read = [&](const PreformatPageRequest& r, uint8_t* buffer) {
      if (((r.mode & PF_MODE_SPARE) != 0) == c.spare) buffer[c.offset] ^= 0x01;
    };
    EXPECT_EQ(BuildLdbt(f.run), c.passes);
    if (c.line != nullptr) {
      EXPECT_TRUE(f.Logged(c.line));
      EXPECT_TRUE(f.Logged("< Write and compare LDBT Fail >"));
    }
  }
}

TEST(LdbtTest, RefusedSpareWriteStillWritesThePageAndTheCompareDecides) {
  SystemTablesFixture f(1, 1);
  f.host.refuse_spare_writes = true;
  EXPECT_FALSE(BuildLdbt(f.run));
  EXPECT_TRUE(f.Logged("< Failed > - Set spare"));
  // The page went out and was read back; the spare it carries is not the LDBT's.
  EXPECT_EQ(f.host.Block(0, 0, SystemTablesFixture::kFirstSystemBlock).size(), 1u);
  EXPECT_EQ(f.Count(PF_EVENT_READ_PAGE), 2u);
  EXPECT_TRUE(f.Logged("< Failed > - Comparing spare buffer fail"));
}

TEST(PmtInfoTest, FourPagesWithTheCeMapsAndMarkers) {
  struct Case {
    const char* name;
    bool remap;
    bool pageGroups;
    std::array<uint16_t, 4> pages;
  };
  const Case cases[] = {
      {"slots as pages", false, false, {0, 1, 2, 3}},
      {"slots through the group A map", true, false, {3, 5, 7, 9}},
      {"page groups", false, true, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTablesFixture f(2, 2);
    f.info.scrambleRemap = c.remap ? 1 : 0;
    f.info.multiPageGroup = c.pageGroups ? 1 : 0;
    f.SetGroupA(100, 3, 2);
    // Group buffer 0: 256 pages, the group A restriction 0xA5 in every byte.
    auto& buffer = f.context.GroupBuffers[0];
    std::fill_n(buffer.begin() + 2048, 32, 0xA5);
    buffer[2560] = 0x00;
    buffer[2561] = 0x01;
    ASSERT_TRUE(BuildPmtInfo(f.run));
    EXPECT_EQ(f.Count(PF_EVENT_READ_PAGE), 0u) << "the PMT information is not read back";
    const auto block = f.host.Block(0, 0, SystemTablesFixture::kSecondSystemBlock);
    ASSERT_EQ(block.size(), 4u);
    for (int slot = 0; slot < 4; ++slot) {
      ASSERT_EQ(block.count(c.pages[slot]), 1u) << slot;
      const auto& page = *block.at(c.pages[slot]);
      EXPECT_EQ(uint16_t{f.state.pageGroupWord[slot]}, c.pages[slot]);
      EXPECT_EQ(page.spare[0], 0xF4);
      EXPECT_EQ(page.spare[1], slot);
      for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(page.data[128 * n], 0x10 * slot + n + 1);
        EXPECT_EQ(page.data[128 * n + 31], 0x10 * slot + n + 1);
        EXPECT_EQ(page.data[128 * n + 32], 0xFF);
      }
      EXPECT_EQ(page.data[512], 0xC3);
      EXPECT_EQ(page.data[513], 0x3C);
      EXPECT_EQ(page.data[1024], 0xC3);
      EXPECT_EQ(page.data[1025], 0x3C);
      EXPECT_EQ(page.data[1026], c.pageGroups ? 0xA5 : 0xFF);
      EXPECT_EQ(page.data[1057], c.pageGroups ? 0xA5 : 0xFF);
      EXPECT_EQ(page.data[1058], 0xFF);
    }
  }
}

TEST(PmtInfoTest, RefusedSpareWriteFailsBeforeThePage) {
  SystemTablesFixture f(1, 1);
  f.host.refuse_spare_writes = true;
  EXPECT_FALSE(BuildPmtInfo(f.run));
  EXPECT_TRUE(f.host.pages.empty()) << "a page no read-back checks is not written without spare";
  EXPECT_TRUE(f.Logged("< Failed > - Set spare"));
  EXPECT_TRUE(f.Logged("< Write and compare PMT Info Fail >"));
}

TEST(PmtInfoTest, PageMapsLongerThanTheStrideAreRefused) {
  SystemTablesFixture f(1, 1);
  f.info.pagesPerBlock = 1032;
  EXPECT_FALSE(BuildPmtInfo(f.run));
  EXPECT_TRUE(f.host.pages.empty());
}

TEST(PgtTest, EveryCeWindowAtItsGroupASlot) {
  SystemTablesFixture f(2, 1);
  f.SetGroupA(64, 1, 3);  // slot s at page 1 + 3 s
  ASSERT_TRUE(BuildPgtBlocks(f.run));
  EXPECT_EQ(f.Count(PF_EVENT_READ_PAGE), 0u) << "PGT pages are not read back";
  EXPECT_TRUE(f.host.faults.empty());
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kSecondSystemBlock);
  ASSERT_EQ(block.size(), 4u);
  for (int ce = 0; ce < 2; ++ce) {
    for (int k = 0; k < 2; ++k) {
      const uint16_t page_no = static_cast<uint16_t>(1 + 3 * (4 + 2 * ce + k));
      SCOPED_TRACE(page_no);
      ASSERT_EQ(block.count(page_no), 1u);
      const auto& page = *block.at(page_no);
      EXPECT_EQ(page.spare[0], 0xF4);
      EXPECT_EQ(page.spare[3], 1);
      EXPECT_EQ(page.data[4095], 0x10 * ce + k);
      EXPECT_EQ(page.data[4096], 0xFF);
    }
  }
  // Information blocks 4 and 6 with their pairs (5, 7): nibble 0xF in CE 0's first window.
  const auto& first = *block.at(1 + 3 * 4);
  EXPECT_EQ(first.data[2], 0xFF);
  EXPECT_EQ(first.data[3], 0xFF);
  EXPECT_EQ(first.data[1], 0x00);
  EXPECT_EQ(first.data[4], 0x00);
}

TEST(PgtTest, OlderLayoutHeaderFirstThenEveryWindow) {
  SystemTablesFixture f(2, 1);
  for (int ce = 0; ce < 2; ++ce) {
    IdbtDescriptor& d = f.context.Ces[ce].descriptor;
    d.layoutVersion = 0x10;
    d.pmtInfoInIdbt = true;
    d.pgtPageCount = 4;
    d.pgtPageLength = 2048;
    d.blockCount = 6000;  // 3,000 nibble bytes: two windows of 2,048 per PGT page
    for (size_t k = 0; k < 8; ++k)
      std::fill_n(f.run.imageFinal->ce[ce].pgt.begin() + TableImage::kPgtSlotBytes * k, 2048,
                  static_cast<uint8_t>(0x40 + 0x10 * ce + k));
  }
  f.SetGroupA(64, 2, 2);  // slot s at page 2 + 2 s
  ASSERT_TRUE(BuildPgtBlocks(f.run));
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kSecondSystemBlock);
  ASSERT_EQ(block.size(), 1u + 2 * 8);
  const auto& header = block.at(2)->data;
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "PGTD");
  EXPECT_EQ(header[11], 4 * 2 + 1);  // PGT pages x n + 1
  EXPECT_EQ(header[13], 2);          // n
  for (int ce = 0; ce < 2; ++ce) {
    for (int k = 0; k < 8; ++k) {
      const uint16_t page_no = static_cast<uint16_t>(2 + 2 * (ce * 8 + k + 1));
      ASSERT_EQ(block.count(page_no), 1u) << page_no;
      EXPECT_EQ(block.at(page_no)->data[100], 0x40 + 0x10 * ce + k) << page_no;
    }
  }
}

// Two CEs of the older layout with their SLC table area: CE 0's area pages are 8,192 bytes (256
// page maps of 32 bytes each), CE 1's 512 bytes (16 maps); each CE's two PGT pages come first in
// its area (0xEE, never to be copied), then CE 0's one and CE 1's three SLC page-mapping pages.
// Map j of CE c is filled with 0x40 c + j mod 64.
struct OlderSlcArea {
  SystemTablesFixture f{2, 1};
  static constexpr size_t kMap = 32;

  OlderSlcArea() {
    const uint8_t sectors[2] = {16, 1};
    const size_t slc_pages[2] = {1, 3};
    for (int ce = 0; ce < 2; ++ce) {
      IdbtDescriptor& d = f.context.Ces[ce].descriptor;
      d.layoutVersion = 0x10;
      d.pmtInfoInIdbt = true;
      d.pgtPageLength = 2048;
      d.sectorsPerPage = sectors[ce];
      TableImage::Ce& image = f.run.imageFinal->ce[ce];
      const size_t page = d.PageBytes();
      image.slcAreaOffset = f.context.SlcTableArea.size();
      image.slcAreaBytes = page * (2 + slc_pages[ce]);
      f.context.SlcTableArea.resize(image.slcAreaOffset + 2 * page, 0xEE);
      for (size_t j = 0; j < page * slc_pages[ce] / kMap; ++j)
        f.context.SlcTableArea.insert(f.context.SlcTableArea.end(), kMap,
                                      static_cast<uint8_t>(0x40 * ce + j % 64));
    }
    f.SetGroupA(200, 2, 1);  // slot s at page 2 + s
  }
};

TEST(PgtTest, OlderLayoutSlcPageMapsFollowThePgtPagesBetweenTheSeedTables) {
  OlderSlcArea o;
  SystemTablesFixture& f = o.f;
  ASSERT_TRUE(BuildPgtBlocks(f.run));
  EXPECT_TRUE(f.host.faults.empty());
  const auto block = f.host.Block(0, 0, SystemTablesFixture::kSecondSystemBlock);
  // Header (slot 0), two PGT pages per CE (slots 1-4), then CE 0's and CE 1's SLC pages.
  ASSERT_EQ(block.size(), 1u + 4 + 2);
  const auto& first = block.at(2 + 5)->data;
  ASSERT_EQ(first.size(), 8192u);
  for (size_t j = 0; j < 256; ++j) {
    ASSERT_EQ(first[o.kMap * j], j % 64) << j;
    ASSERT_EQ(first[o.kMap * j + o.kMap - 1], j % 64) << j;
  }
  // CE 1's 48 maps from three small pages packed into one page, the rest 0xFF.
  const auto& second = block.at(2 + 6)->data;
  ASSERT_EQ(second.size(), 8192u);
  for (size_t j = 0; j < 48; ++j) ASSERT_EQ(second[o.kMap * j], 0x40 + j) << j;
  EXPECT_TRUE(
      std::all_of(second.begin() + 48 * o.kMap, second.end(), [](uint8_t b) { return b == 0xFF; }));
  const auto& spare = block.at(2 + 6)->spare;
  EXPECT_EQ(std::vector<uint8_t>(spare.begin(), spare.begin() + 12),
            (std::vector<uint8_t>{0xF4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The seed table goes out just before the first SLC page and just after the last.
  std::vector<std::string> order;
  for (const auto& r : f.host.requests) {
    if (r.code == PF_EVENT_WRITE_SEED_TABLE) order.push_back("seed");
    if (r.code == PF_EVENT_WRITE_PAGE && r.record.page.length > 512)
      order.push_back(std::to_string(r.record.page.page));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"2", "3", "4", "5", "6", "seed", "7", "8", "seed"}));
}

TEST(PgtTest, OlderLayoutSlcPageMapFailures) {
  struct Case {
    const char* name;
    void (*spoil)(SystemTablesFixture&);
    const char* line;
    size_t pages;  // pages kept before the failure
  };
  const Case cases[] = {
      {"CE 1's pages past the end of the area",
       [](SystemTablesFixture& f) { f.run.imageFinal->ce[1].slcAreaBytes += 512; },
       "the SLC table area does not hold the CE's pages", 6},
      {"seed table refused",
       [](SystemTablesFixture& f) { f.host.refused = {PF_EVENT_WRITE_SEED_TABLE}; },
       "the host refused the scramble seed table", 5},
      {"group A map ends before the SLC pages",
       [](SystemTablesFixture& f) { f.SetGroupA(6, 2, 1); },
       "no page left for the PGT page in the system block", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OlderSlcArea o;
    c.spoil(o.f);
    EXPECT_FALSE(BuildPgtBlocks(o.f.run));
    EXPECT_TRUE(o.f.Logged(c.line));
    EXPECT_TRUE(o.f.Logged("< Write and compare PGT Blk Fail >"));
    EXPECT_EQ(o.f.host.pages.size(), c.pages);
  }
}

TEST(PgtTest, GroupAMapTooShortForTheSlotsIsRefused) {
  SystemTablesFixture f(2, 1);
  f.SetGroupA(6, 0, 1);  // slots 4 and 5 only: CE 1 has no page
  EXPECT_FALSE(BuildPgtBlocks(f.run));
  EXPECT_TRUE(f.Logged("< Write and compare PGT Blk Fail >"));
  EXPECT_EQ(f.host.pages.size(), 2u);
}

TEST(EraseTest, SystemBlocksOnCeZeroAndSlcBlocksOnTheirOwnCe) {
  SystemTablesFixture f(3, 2);  // CE 1: channel 1 bank 0; CE 2: channel 0 bank 1
  f.info.slcBlocksPerPG = 2;
  f.state.numberOfPBD = 2;
  // The load lists every good block the SLC table offers; the first two whole plane groups (of
  // the fixture's two planes) go to SLC use. CE 0 lacks block 101 (bad): its group 100-101 is
  // passed over.
  f.run.imageFinal->ce[0].slc.blocks[0] = {100, 102, 103, 104, 105, 999};
  for (int ce = 1; ce < 3; ++ce) {
    const auto b = static_cast<uint16_t>(100 + 10 * ce);
    f.run.imageFinal->ce[ce].slc.blocks[0] = {b, static_cast<uint16_t>(b + 1),
                                              static_cast<uint16_t>(b + 2),
                                              static_cast<uint16_t>(b + 3), 999};
  }
  for (int ce = 0; ce < 3; ++ce) {
    const auto b = static_cast<uint16_t>(200 + 10 * ce);
    f.run.imageFinal->ce[ce].slc.blocks[1] = {b, static_cast<uint16_t>(b + 1)};
  }
  ASSERT_TRUE(EraseSystemAndSlcBlocks(f.run));
  std::vector<std::tuple<int, int, int>> erased;
  for (const auto& r : f.host.requests)
    if (r.code == PF_EVENT_ERASE_BLOCK)
      erased.emplace_back(r.record.erase.channel, r.record.erase.bank, r.record.erase.block);
  const std::vector<std::tuple<int, int, int>> expected = {
      {0, 0, 4},   {0, 0, 6},   {0, 0, 10},  {0, 0, 11},  {0, 0, 12},  {0, 0, 13},
      {0, 0, 102}, {0, 0, 103}, {0, 0, 104}, {0, 0, 105}, {1, 0, 110}, {1, 0, 111},
      {1, 0, 112}, {1, 0, 113}, {0, 1, 120}, {0, 1, 121}, {0, 1, 122}, {0, 1, 123},
      {0, 0, 200}, {0, 0, 201}, {1, 0, 210}, {1, 0, 211}, {0, 1, 220}, {0, 1, 221}};
  EXPECT_EQ(erased, expected);
}

TEST(EraseTest, RefusedEraseNamesWhichBlocks) {
  SystemTablesFixture f(1, 1);
  f.host.refused.insert(PF_EVENT_ERASE_BLOCK);
  EXPECT_FALSE(EraseSystemAndSlcBlocks(f.run));
  EXPECT_TRUE(f.Logged("< Failed > - Erase system block error"));
}

}  // namespace
}  // namespace preformat::systables
