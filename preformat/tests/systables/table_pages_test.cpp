// The bytes of every system table page, against the values the firmware reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "systables/system_block_layout.h"
#include "systables/table_pages.h"
#include "systables/zone_tables.h"

namespace preformat::systables {
namespace {

// Builds system table pages and spares in memory from small hand-made inputs and compares them
// with literal bytes, with no host or fixture involved. A test passes its inputs to a page
// builder, then walks the result range by range, so both the table contents and the fill between
// the tables are pinned down. Builders report input that does not fit by returning an empty page,
// and most of the size limits are tried one byte or one entry beyond what fits. The small helpers
// index without bounds checks, so a page has to have its expected size before its ranges are
// looked at.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& page, size_t at, size_t n) {
  return {page.begin() + static_cast<ptrdiff_t>(at), page.begin() + static_cast<ptrdiff_t>(at + n)};
}

// The range is half-open, so neighbouring checks can share a boundary: 8 to 512 is followed by a
// check that starts at 512. An empty range passes.
bool AllOf(const std::vector<uint8_t>& page, size_t from, size_t to, uint8_t value) {
  for (size_t i = from; i < to; ++i)
    if (page[i] != value) return false;
  return true;
}

TEST(TablePagesTest, LdbtPageAndSpare) {
  // Only the first and last bitmap bytes are non-zero, so a bitmap that is shifted or cut short
  // shows at one of its ends.
  std::vector<uint8_t> bitmap(2048, 0);
  bitmap[0] = 0x81;
  bitmap[2047] = 0x40;
  const std::vector<uint8_t> page = LdbtPage(8192, bitmap);
  ASSERT_EQ(page.size(), 8192u);
  EXPECT_EQ(Slice(page, 0, 8), Bytes({'L', 'D', 'B', 'T', '0', '0', '0', '0'}));
  EXPECT_TRUE(AllOf(page, 8, 512, 0xFF));
  EXPECT_EQ(page[512], 0x81);
  EXPECT_EQ(page[512 + 2047], 0x40);
  EXPECT_TRUE(AllOf(page, 513, 512 + 2047, 0));
  // The bitmap ends at 512 + 2,048 = 2,560, and the rest of the page keeps the 0xFF fill.
  EXPECT_TRUE(AllOf(page, 2560, 8192, 0xFF));

  // The two 16-bit values go out low byte first, 0x1234 as 34 12 in bytes 12 and 13, while the CE
  // number has byte 7 to itself.
  const Spare spare = LdbtSpare(3, 0x1234, 0xABCD);
  const std::vector<uint8_t> head(spare.begin(), spare.begin() + 16);
  EXPECT_EQ(head, Bytes({0xCF, 'L', 'D', 'B', 'T', 0, 0, 3, 0, 0, 0, 0, 0x34, 0x12, 0xCD, 0xAB}));
  EXPECT_TRUE(std::all_of(spare.begin() + 16, spare.end(), [](uint8_t b) { return b == 0; }));

  EXPECT_TRUE(LdbtPage(2559, bitmap).empty()) << "the bitmap must fit the page";
}

TEST(TablePagesTest, PmtInformationPage) {
  const std::vector<std::vector<uint8_t>> maps = {
      std::vector<uint8_t>(32, 0x11), std::vector<uint8_t>(32, 0x22),
      std::vector<uint8_t>(32, 0x33), std::vector<uint8_t>(32, 0x44)};
  const std::vector<uint8_t> group_a(32, 0x5A);
  // The flag controls the marker at 512 and nothing else here: with false those two bytes stay
  // 0xFF, while the marker at 1024 is written either way.
  const std::vector<uint8_t> page = PmtInfoPage(8192, maps, true, group_a);
  ASSERT_EQ(page.size(), 8192u);
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_TRUE(AllOf(page, 128 * n, 128 * n + 32, static_cast<uint8_t>(0x11 * (n + 1)))) << n;
    EXPECT_TRUE(AllOf(page, 128 * n + 32, 128 * (n + 1), 0xFF)) << n;
  }
  EXPECT_EQ(Slice(page, 512, 2), Bytes({0xC3, 0x3C}));
  EXPECT_EQ(Slice(page, 1024, 2), Bytes({0xC3, 0x3C}));
  EXPECT_TRUE(AllOf(page, 1026, 1058, 0x5A));
  EXPECT_TRUE(AllOf(page, 1058, 8192, 0xFF));

  const std::vector<uint8_t> kept_in_table = PmtInfoPage(8192, maps, false, {});
  EXPECT_EQ(Slice(kept_in_table, 512, 2), Bytes({0xFF, 0xFF}));
  EXPECT_EQ(Slice(kept_in_table, 1024, 4), Bytes({0xC3, 0x3C, 0xFF, 0xFF}));

  const Spare spare = PmtInfoSpare(2);
  EXPECT_EQ(std::vector<uint8_t>(spare.begin(), spare.begin() + 12),
            Bytes({0xF4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A page map longer than a CE's 128-byte stride would reach the next CE's or the marker.
  const std::vector<std::vector<uint8_t>> too_long = {std::vector<uint8_t>(129, 0)};
  EXPECT_TRUE(PmtInfoPage(8192, too_long, true, {}).empty());
}

TEST(TablePagesTest, PgtPagesAndHeader) {
  // The window is half the page, so the second half shows the fill behind a short window.
  const std::vector<uint8_t> window(4096, 0x21);
  const std::vector<uint8_t> page = PgtPage(8192, window);
  EXPECT_TRUE(AllOf(page, 0, 4096, 0x21));
  EXPECT_TRUE(AllOf(page, 4096, 8192, 0xFF));
  const Spare spare = PgtSpare();
  EXPECT_EQ(std::vector<uint8_t>(spare.begin(), spare.begin() + 12),
            Bytes({0xF4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  // 256 pages per block: m = 32 bytes; 16 sectors: 8192 / 32 = 256 maps per page.
  const std::vector<uint16_t> group_a = {0, 1, 2, 9};
  const std::vector<std::vector<uint8_t>> maps = {std::vector<uint8_t>(32, 0xA0),
                                                  std::vector<uint8_t>(32, 0xA1)};
  PgtHeader header;
  header.pagesPerBlock = 256;
  header.sectors = 16;
  header.pgtPageCount = 16;
  header.pagesPerCe = 2;
  header.groupA = group_a;
  header.groupMaps = maps;
  const std::vector<uint8_t> h = PgtHeaderPage(8192, header);
  ASSERT_EQ(h.size(), 8192u);
  // The numbers after the tag that can be traced are big-endian: 00 20 is m = 32, 01 00 is the 256
  // maps per page, 00 21 is 16 PGT pages x 2 per CE + 1 = 33, and the 00 02 after it is the pages
  // per CE.
  EXPECT_EQ(Slice(h, 0, 16), Bytes({'P', 'G', 'T', 'D', 0x10, 0, 0x00, 0x20, 0x01, 0x00, 0x00, 0x21,
                                    0x00, 0x02, 0x00, 0x02}));
  EXPECT_EQ(Slice(h, 16, 2), Bytes({0x00, 0x04}));         // the group A map's count
  // A cleared bit marks a page of the map, lowest bit first: pages 0, 1 and 2 turn byte 0 into
  // 0xF8, and page 9 is bit 1 of byte 1, giving 0xFD.
  EXPECT_EQ(Slice(h, 512, 3), Bytes({0xF8, 0xFD, 0xFF}));  // pages 0, 1, 2 and 9 cleared
  EXPECT_TRUE(AllOf(h, 515, 544, 0xFF));
  EXPECT_TRUE(AllOf(h, 544, 576, 0xA0));  // group 0 at 512 + m
  EXPECT_TRUE(AllOf(h, 576, 608, 0xA1));  // group 1 at 512 + 2m
  EXPECT_TRUE(AllOf(h, 608, 8192, 0xFF));

  header.pagesPerBlock = 1032;  // m = 129: the maps would run past the bitmap's room
  EXPECT_TRUE(PgtHeaderPage(8192, header).empty());
  // Now m = 128, the longest map accepted here. Group 1's map starts at 512 + 2 x 128 = 768 and
  // ends at 896, so a page of 768 bytes is refused and one of 896 is just enough.
  header.pagesPerBlock = 1024;
  EXPECT_TRUE(PgtHeaderPage(512 + 128 * 2, header).empty()) << "group 1's map needs 128 more";
  EXPECT_EQ(PgtHeaderPage(512 + 128 * 3, header).size(), 512u + 128 * 3);
}

TEST(TablePagesTest, OlderLayoutPgtPagesPerCe) {
  struct Case {
    uint32_t blocks;
    uint16_t window;
    uint16_t pages;
  };
  // Each block takes half a byte and both divisions round up: 4,096 blocks fill one window of
  // 2,048 bytes exactly, and block 4,097 starts a second page.
  const Case cases[] = {
      {4096, 2048, 1}, {4097, 2048, 2}, {8192, 2048, 2}, {1, 2048, 1}, {16384, 4096, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(OlderLayoutPgtPagesPerCe(c.blocks, c.window), c.pages) << c.blocks;
}

TEST(TablePagesTest, ZonePagePresetAndEntries) {
  struct Case {
    uint16_t blocksPerZone;
    size_t ces;
    size_t tableBytes;
    size_t presetBytes;
  };
  // Entries take blocks x CEs x 2 bytes, so 1,024 blocks on two CEs need 4,096. The preset may be
  // larger than that: one CE with 256 blocks needs 512 bytes and still gets 2,048.
  const Case cases[] = {
      {256, 1, 5632, 2048},  {256, 4, 5632, 2048}, {1024, 2, 5632, 4096},
      {1024, 4, 8192, 8192},  // four CEs need 8,192 bytes: all of them entries
      {512, 1, 5632, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.blocksPerZone << " blocks per zone, " << c.ces << " CEs");
    // With no lists only the background is left: 0xFF where entries may go, zeros up to the end of
    // the table, then the 0xFF page fill.
    const std::vector<uint8_t> empty = ZonePage(16384, c.blocksPerZone, c.ces, {});
    ASSERT_EQ(empty.size(), 16384u);
    EXPECT_TRUE(AllOf(empty, 0, c.presetBytes, 0xFF));
    EXPECT_TRUE(AllOf(empty, c.presetBytes, c.tableBytes, 0x00));
    EXPECT_TRUE(AllOf(empty, c.tableBytes, 16384, 0xFF));
    EXPECT_TRUE(ZonePage(c.tableBytes - 1, c.blocksPerZone, c.ces, {}).empty());
  }
  // Position by position, CE by CE, big-endian.
  const std::vector<std::vector<uint16_t>> lists = {{0x0102, 0x0304}, {0x0506, 0x0708}};
  const std::vector<uint8_t> page = ZonePage(8192, 256, 2, lists);
  EXPECT_EQ(Slice(page, 0, 10), Bytes({1, 2, 5, 6, 3, 4, 7, 8, 0xFF, 0xFF}));
}

TEST(TablePagesTest, BlockTableOrderAndRoom) {
  const std::vector<std::vector<uint16_t>> lists = {{10, 11, 12}, {20, 21, 22}};
  const std::vector<uint8_t> table = BlockTable(1024, 2, lists);
  ASSERT_EQ(table.size(), 1024u);
  // Three positions on two CEs make six entries, or 12 bytes; unused entries read 0xFFFF.
  EXPECT_EQ(Slice(table, 0, 14), Bytes({0, 10, 0, 20, 0, 11, 0, 21, 0, 12, 0, 22, 0xFF, 0xFF}));
  const std::vector<std::vector<uint16_t>> too_many = {std::vector<uint16_t>(257, 1),
                                                       std::vector<uint16_t>(257, 2)};
  EXPECT_TRUE(BlockTable(1024, 2, too_many).empty()) << "514 entries exceed 512";
}

TEST(TablePagesTest, ReservePoolPageKeepsEveryTableApart) {
  namespace p = l2p::pool;
  // Each table gets its own fill byte, so one that overlaps or is displaced shows up at a
  // boundary.
  const std::vector<uint8_t> slc(1024, 0x51);
  const std::vector<uint8_t> free_table(1024, 0xF2);
  const std::vector<std::vector<uint8_t>> maps = {
      std::vector<uint8_t>(128, 0xC0), std::vector<uint8_t>(128, 0xC1),
      std::vector<uint8_t>(128, 0xC2), std::vector<uint8_t>(128, 0xC3)};
  const std::vector<uint8_t> group_a(128, 0x6A);
  PoolPage pool;
  pool.slcTable = slc;
  pool.freeTable = free_table;
  pool.ceMaps = maps;
  pool.groupACount = 0x0123;
  pool.groupABitmap = group_a;
  const std::vector<uint8_t> page = ReservePoolPage(16384, pool);
  ASSERT_EQ(page.size(), 16384u);
  EXPECT_EQ(page[0], 0x80);
  EXPECT_TRUE(AllOf(page, 1, 136, 0));
  // The tables lie back to back: 136 + 1,024 = 1,160, + 1,024 = 2,184, and four maps of 128 bytes
  // end at 2,696.
  EXPECT_TRUE(AllOf(page, 136, 1160, 0x51));
  EXPECT_TRUE(AllOf(page, 1160, 2184, 0xF2));
  for (size_t n = 0; n < 4; ++n)
    EXPECT_TRUE(AllOf(page, 2184 + 128 * n, 2184 + 128 * (n + 1), static_cast<uint8_t>(0xC0 + n)));
  EXPECT_TRUE(AllOf(page, 2696, 4352, 0xFF));
  EXPECT_EQ(Slice(page, 4352, 4), Bytes({0x01, 0x23, 0xFF, 0xFF}));
  EXPECT_TRUE(AllOf(page, 4356, 4484, 0x6A));
  EXPECT_TRUE(AllOf(page, 4484, 4992, 0xFF));
  EXPECT_EQ(Slice(page, 4992, 11), Bytes({0x20, 0x24, 0, 40, 0, 40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(AllOf(page, 5003, 16384, 0xFF));

  // The last field checked ends at 4,992 + 11 = 5,003, so a page of 5,002 bytes is one too short.
  EXPECT_TRUE(ReservePoolPage(5002, pool).empty());
  PoolPage no_slc = pool;
  // A missing SLC table leaves its range at 0xFF and does not move the tables behind it.
  no_slc.slcTable = {};
  EXPECT_TRUE(AllOf(ReservePoolPage(8192, no_slc), 136, 1160, 0xFF));
}

TEST(TablePagesTest, ZoneSpare) {
  struct Case {
    uint8_t zone, group;
    l2p::Kind kind;
  };
  // The rows vary zone, group and kind together, so swapped spare bytes would not match.
  const Case cases[] = {{0, 0, l2p::kZone}, {17, 1, l2p::kReservePool}, {5, 3, l2p::kSlcBlocks}};
  for (const Case& c : cases) {
    const Spare spare = ZoneSpare(c.zone, c.group, c.kind);
    EXPECT_EQ(std::vector<uint8_t>(spare.begin(), spare.begin() + 12),
              Bytes({0xBF, c.zone, 0, 1, 0, 0, c.group, c.kind, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(spare.begin() + 12, spare.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace preformat::systables
