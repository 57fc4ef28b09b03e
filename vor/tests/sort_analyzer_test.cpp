/*
 * Checks the sorting engine on small units whose results can be worked out by hand, partly on
 * CSortAnalyzer directly and partly through the exported functions. Blocks go in with a page map
 * and a sector record, equal ones gather into clusters, and the analyses then merge, rank and
 * write those clusters into fixed records. In the maps a set bit means bad or unused and a clear
 * bit good or used, lowest bit first. Output buffers are often filled with an odd byte beforehand,
 * so that a write outside the expected range shows up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "bit_map.h"
#include "sort_analyzer.h"
#include "vor_api.h"

namespace {

using vor::BitMap;
using vor::CSortAnalyzer;

// Starts with every page good and sets one bit for each listed page: {3} over 64 pages gives eight
// bytes, the first 0x08.
BitMap MapWithBad(uint32_t pages, std::initializer_list<uint32_t> bad) {
  BitMap map(vor::MapBytes(pages), 0);
  for (uint32_t p : bad) vor::SetBit(map.data(), p);
  return map;
}

// Common settings for engines that take whole blocks. Tests change single fields of the returned
// copy before building the engine, so a new value here shifts the expected numbers of several
// tests.
vor::AnalyzerSettings BlockEngine(uint32_t blocks, uint32_t pages) {
  vor::AnalyzerSettings s;
  s.total_blocks = blocks;
  s.pages_per_block = pages;
  s.run_width = 8;
  s.cluster_mode = 32;
  s.min_cluster_size = 0;
  s.min_good_pages = 16;
  s.run_rule = 4;
  s.code_words_per_page = 8;
  return s;
}

// Eight good code words starting at word 0, in step with the code_words_per_page of 8 above. The
// mask is 0 because its set bits stand for bad words.
constexpr VorSectorRecord kFullPage{8, 0, 7, 0, 0};

TEST(LongestRunTest, FindsTheLongestClearRunAndCutsItByTheEvenRule) {
  const BitMap map = MapWithBad(16, {1, 2, 8, 9});
  // Within the first ten pages the clear runs are page 0 and pages 3 to 7, so the answer is 5 from
  // page 3. Pages 10 to 15 would be a longer run of six, but lie past the count passed in.
  const vor::Run plain = vor::LongestRun(map.data(), 10, 4, 0);
  EXPECT_EQ(plain.start, 3);
  EXPECT_EQ(plain.length, 5);
  EXPECT_EQ(vor::LongestRun(map.data(), 10, 4, 1).length, 4);
  // With a run rule of 0 set bits do not end runs: all six clear bits count.
  EXPECT_EQ(vor::LongestRun(map.data(), 10, 0, 0).length, 6);
  struct Case {
    uint32_t length, even;
  };
  // Each length drops to the largest power of two that fits, so 7, 6 and 5 all give 4. Length 1 is
  // the exception and gives 0.
  for (const Case& c :
       {Case{7, 4}, Case{6, 4}, Case{5, 4}, Case{3, 2}, Case{2, 2}, Case{8, 8}, Case{1, 0}})
    EXPECT_EQ(vor::EvenRunLength(c.length), c.even) << c.length;
}

TEST(ClusteringTest, BlocksJoinAClusterOnlyWhenMapSectorPlaneAndParityAgree) {
  struct Case {
    const char* name;
    uint32_t mode_mask;
    uint32_t second_block;
    VorSectorRecord second_sector;
    uint8_t second_plane;
    size_t clusters;
  };
  // Each later row departs from the first in as little as possible, so a wrong cluster count
  // points at one rule. Mask 0x20 adds the parity rule: 4 and 5 differ in parity, 4 and 6 do not.
  const Case cases[] = {
      {"equal blocks", 0, 5, kFullPage, 0, 1},
      {"parity splits blocks 4 and 5", 0x20, 5, kFullPage, 0, 2},
      {"parity keeps blocks 4 and 6", 0x20, 6, kFullPage, 0, 1},
      {"other first code word", 0, 5, VorSectorRecord{8, 1, 7, 0, 0}, 0, 2},
      {"other plane mode", 0, 5, kFullPage, 1, 2},
  };
  for (const Case& c : cases) {
    vor::AnalyzerSettings s = BlockEngine(64, 64);
    s.mode_mask = c.mode_mask;
    CSortAnalyzer engine(s);
    const BitMap map = MapWithBad(64, {3});
    engine.InsertBlock(4, map.data(), &kFullPage, 0);
    engine.InsertBlock(c.second_block, map.data(), &c.second_sector, c.second_plane);
    ASSERT_EQ(engine.clusters().size(), c.clusters) << c.name;
    if (c.clusters == 1) {
      EXPECT_EQ(engine.clusters()[0].block_count, 2u) << c.name;
      EXPECT_EQ(engine.clusters()[0].good_pages, 63u) << c.name;
      // A clear bit in the block map marks a member, so the second block has to read as not set.
      EXPECT_FALSE(vor::BitSet(engine.clusters()[0].block_map.data(), c.second_block));
    }
  }
}

TEST(ClusteringTest, UnusableBlocksMakeNoCluster) {
  CSortAnalyzer engine(BlockEngine(64, 64));
  // Eight bytes of 0xFF cover all 64 pages, leaving no good page to sort by.
  const BitMap all_bad(8, 0xFF);
  engine.InsertBlock(1, all_bad.data(), &kFullPage, 0);
  const BitMap good = MapWithBad(64, {});
  engine.InsertBlock(2, good.data(), nullptr, 0);  // mode 32 needs the sector record
  const VorSectorRecord no_code_words{0, 0, 0, 0, 0};
  engine.InsertBlock(3, good.data(), &no_code_words, 0);
  engine.InsertBlock(64, good.data(), &kFullPage, 0);  // past the unit
  EXPECT_TRUE(engine.clusters().empty());
  // Refused blocks are left out of the inserted count as well, not just out of the clusters.
  EXPECT_EQ(engine.inserted(), 0u);
}

TEST(MergeTest, AcceptsOnlyWhenTheCommonPatternGivesMoreCapacity) {
  struct Case {
    const char* name;
    std::initializer_list<uint32_t> bad_b;
    uint32_t blocks_a, blocks_b, allowed;
    bool merged;
    uint32_t good_after, lost_after;
  };
  // Capacity is blocks times common good pages. In the first row 20 x 63 = 1,260 beats the first
  // cluster's 10 x 64 = 640, and its ten blocks each lose page 5, hence 10 lost pages. In the last
  // row 101 x 52 = 5,252 stays below 100 x 64 = 6,400. The boundary row would gain capacity too,
  // 20 x 62 = 1,240, so its refusal comes from the pages at the edges.
  const Case cases[] = {
      {"one page less on twice the blocks", {5}, 10, 10, 16, true, 63, 10},
      {"difference above the allowed", {5}, 10, 10, 0, false, 64, 0},
      {"boundary pages 0 and 63", {0, 63}, 10, 10, 16, false, 64, 0},
      {"too few blocks gained",
       {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14},
       100,
       1,
       32,
       false,
       64,
       0},
  };
  for (const Case& c : cases) {
    CSortAnalyzer engine(BlockEngine(256, 64));
    const BitMap a = MapWithBad(64, {});
    const BitMap b = MapWithBad(64, c.bad_b);
    for (uint32_t i = 0; i < c.blocks_a; ++i) engine.InsertBlock(i, a.data(), &kFullPage, 0);
    // Numbering from 128 keeps the second set clear of the first, which reaches block 99 in the
    // largest case.
    for (uint32_t i = 0; i < c.blocks_b; ++i) engine.InsertBlock(128 + i, b.data(), &kFullPage, 0);
    ASSERT_EQ(engine.clusters().size(), 2u) << c.name;
    auto& clusters = engine.clusters();
    EXPECT_EQ(engine.TryMerge(clusters[0], clusters[1], c.allowed), c.merged) << c.name;
    EXPECT_EQ(clusters[0].good_pages, c.good_after) << c.name;
    EXPECT_EQ(clusters[0].lost_pages, c.lost_after) << c.name;
    EXPECT_EQ(clusters[0].block_count, c.merged ? c.blocks_a + c.blocks_b : c.blocks_a) << c.name;
    if (c.merged) {
      // A merged cluster stays in the list with no blocks, so code that walks the list must expect
      // empty entries.
      EXPECT_EQ(clusters[1].block_count, 0u) << c.name;
    }
  }
}

TEST(AnalyseTest, BestFourAreTheHighestScoresInDescendingOrder) {
  CSortAnalyzer engine(BlockEngine(256, 64));
  // Five clusters (no merge pass): blocks x good pages = 192, 200, 60, 192, 112; ties keep the
  // earlier cluster first.
  struct Cluster {
    uint32_t blocks, good;
  };
  const Cluster made[] = {{3, 64}, {5, 40}, {1, 60}, {4, 48}, {2, 56}};
  uint32_t block = 0;
  for (const Cluster& c : made) {
    BitMap map(8, 0);
    // The bad pages are the tail of the block, from page c.good to 63. The five good counts
    // differ, so the five maps do too, and each set of blocks forms its own cluster.
    for (uint32_t p = c.good; p < 64; ++p) vor::SetBit(map.data(), p);
    for (uint32_t i = 0; i < c.blocks; ++i) engine.InsertBlock(block++, map.data(), &kFullPage, 0);
  }
  // Cluster 2, with the lowest score of 60, is the one left out.
  EXPECT_THAT(engine.BestFour(), ::testing::ElementsAre(1u, 0u, 3u, 4u));
}

struct EventLog {
  int parity_calls = 0;
  uint8_t parity = 255;
};

// Code 1 is a question: the callback answers by writing the parity into the record's first byte.
// Other codes are let through untouched.
int RecordEvent(int code, void* record, void* context) {
  auto* log = static_cast<EventLog*>(context);
  if (code == 1) {
    ++log->parity_calls;
    *static_cast<uint8_t*>(record) = log->parity;
  }
  return 0;
}

TEST(AnalyseTest, OutputRecordHoldsUsedBlocksNibblesAndSectorRecords) {
  EventLog events;
  // The engine gets the address of events, a local declared before it, so the log outlives the
  // engine destroyed at the end of the test.
  VOR_HANDLE engine = VORInitialize(64, 64, 8, 32, 0, 0, 16, 4, 0, 0, 8, RecordEvent, &events);
  ASSERT_NE(engine, nullptr);
  const BitMap full = MapWithBad(64, {});
  BitMap half(8, 0);
  // Bytes 4 to 7 are pages 32 to 63, so this block keeps its lower 32 pages and can't join the
  // full ones.
  std::memset(half.data() + 4, 0xFF, 4);
  ASSERT_EQ(VORInsertBlock(engine, 0, full.data(), &kFullPage, 1), 0);
  ASSERT_EQ(VORInsertBlock(engine, 1, full.data(), &kFullPage, 1), 0);
  ASSERT_EQ(VORInsertBlock(engine, 2, half.data(), &kFullPage, 1), 0);
  ASSERT_EQ(VORGetClusterCount(engine), 2);

  std::vector<uint8_t> output(VOR_OUTPUT_RECORD_BYTES, 0x5A);
  std::vector<uint8_t> unmapped(8, 0xFF);
  VorAnalyseSummary summary{};
  summary.unmapped_blocks = unmapped.data();
  ASSERT_EQ(VORAnalyse(engine, &summary, output.data()), 1);
  EXPECT_EQ(events.parity_calls, 1);
  EXPECT_EQ(summary.chosen_clusters, 2);
  // Working space below the copied part is the engine's own.
  EXPECT_EQ(output[VOR_OUTPUT_COPIED_OFFSET - 1], 0x5A);
  // Blocks 0 to 2 are used and their bits cleared, which turns 0xFF into 0xF8.
  EXPECT_EQ(output[VOR_USED_BLOCKS_OFFSET], 0xF8);
  EXPECT_EQ(output[VOR_USED_BLOCKS_OFFSET + 1], 0xFF);
  EXPECT_EQ(output[VOR_NIBBLE_MAP_OFFSET], 0x00);
  // Two blocks share a byte, the even one in the low nibble. Block 2 belongs to cluster 1 and
  // block 3 to none, which reads 0xF1.
  EXPECT_EQ(output[VOR_NIBBLE_MAP_OFFSET + 1], 0xF1);
  EXPECT_EQ(output[VOR_NIBBLE_MAP_OFFSET + 2], 0xFF);
  // The fourth byte is 1, the plane mode given to VORInsertBlock, although kFullPage holds 0
  // there.
  const uint8_t first_record[8] = {8, 0, 7, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(output.data() + VOR_SECTOR_RECORDS_OFFSET, first_record, 8), 0);
  EXPECT_EQ(output[VOR_PLANE_PARITY_OFFSET], 0);
  // Cluster 1's maps: one code-word mask byte, its page map, then its block map.
  const uint8_t* maps = output.data() + VOR_CLUSTER_MAPS_OFFSET + VOR_CLUSTER_MAPS_STRIDE;
  EXPECT_EQ(maps[0], 0x00);
  EXPECT_EQ(std::memcmp(maps + 1, half.data(), 8), 0);
  // Block 2 is the cluster's sole member, so only bit 2 is clear.
  EXPECT_EQ(maps[9], 0xFB);
  EXPECT_EQ(unmapped[0], 0xFF);
  EXPECT_EQ(VORDestroy(engine), 1);
}

TEST(AnalyseTest, LargeClustersMergeOnlyUnderModeMaskBit2Or5) {
  // Two clusters of ten even blocks each (64 and 63 good pages): each holds a quarter of the
  // blocks, so the passes merge them only when the mode mask allows large merges.
  struct Case {
    const char* name;
    uint32_t mode_mask;
    uint8_t chosen;
    uint32_t first_blocks;
  };
  const Case cases[] = {{"no bit", 0x00, 2, 10}, {"bit 2", 0x04, 1, 20}, {"bit 5", 0x20, 1, 20}};
  for (const Case& c : cases) {
    VOR_HANDLE engine =
        VORInitialize(64, 64, 8, 32, 1, 0, 16, 4, 0, c.mode_mask, 8, nullptr, nullptr);
    const BitMap a = MapWithBad(64, {});
    const BitMap b = MapWithBad(64, {5});
    // Doubling the index keeps every block number even. Mask 0x20 also separates blocks by parity,
    // and with odd numbers among them the clusters would split before merging was tested.
    for (uint32_t i = 0; i < 10; ++i) VORInsertBlock(engine, 2 * i, a.data(), &kFullPage, 0);
    for (uint32_t i = 10; i < 20; ++i) VORInsertBlock(engine, 2 * i, b.data(), &kFullPage, 0);
    std::vector<uint8_t> output(VOR_OUTPUT_RECORD_BYTES, 0);
    VorAnalyseSummary summary{};
    ASSERT_EQ(VORAnalyse(engine, &summary, output.data()), 1);
    // Skips the code-word mask byte and the eight bytes of page map to reach the first cluster's
    // block map.
    const uint8_t* block_map = output.data() + VOR_CLUSTER_MAPS_OFFSET + 1 + 8;
    EXPECT_EQ(vor::GoodCount(block_map, 64), c.first_blocks) << c.name;
    if (c.first_blocks == 20) {
      // The ten blocks with 64 good pages each give up page 5 to share the map of the others.
      EXPECT_EQ(summary.lost_pages[0], 10u) << c.name;
    }
    EXPECT_EQ(summary.chosen_clusters, c.chosen) << c.name;
    VORDestroy(engine);
  }
}

TEST(CapacityTest, GroupsByGoodPagesAndAbsorbsWhenTheSumGivesMore) {
  struct Case {
    const char* name;
    uint32_t second_good;
    int groups;
    uint8_t first_block_last_byte;
  };
  // 10 blocks with 64 good pages and 5 blocks with fewer; minimum cluster size 1.
  // 60: 60 x 14 = 840 > 576 + 240, the groups unite at 60 pages and block 0 loses pages 60-63.
  // 40: 40 x 14 = 560 <= 576 + 160, two groups.
  const Case cases[] = {{"absorbed", 60, 1, 0xF0}, {"kept apart", 40, 2, 0x00}};
  for (const Case& c : cases) {
    // The minimum cluster size of 1 comes off each block count once: apart, the groups hold 9 x 64
    // = 576 and 4 x 60 = 240, while united they lose one block instead of two and count 14.
    VOR_HANDLE engine = VORInitialize(64, 64, 8, 32, 0, 1, 16, 4, 0, 0, 8, nullptr, nullptr);
    const BitMap full = MapWithBad(64, {});
    BitMap fewer(8, 0);
    for (uint32_t p = c.second_good; p < 64; ++p) vor::SetBit(fewer.data(), p);
    for (uint32_t b = 0; b < 10; ++b) VORInsertBlock(engine, b, full.data(), &kFullPage, 0);
    for (uint32_t b = 10; b < 15; ++b) VORInsertBlock(engine, b, fewer.data(), &kFullPage, 0);
    std::vector<uint8_t> capacity(VOR_OUTPUT_RECORD_BYTES, 0x33);
    std::vector<uint8_t> result(VOR_RESULT_RECORD_BYTES(64, 64), 0);
    // A second name for the same buffer, since VORAnalyse104 writes the group records into its
    // output as well.
    const std::vector<uint8_t>& group_bytes = capacity;
    int groups = -1;
    ASSERT_EQ(VORAnalyse104(engine, capacity.data(), result.data(), &groups), 1);
    EXPECT_EQ(capacity[VOR_CAPACITY_RECORD_BYTES - 1], 0xFF) << c.name;
    EXPECT_EQ(capacity[VOR_CAPACITY_RECORD_BYTES], 0x33) << c.name;
    EXPECT_EQ(groups, c.groups) << c.name;
    const uint8_t* table = result.data() + VOR_RESULT_PAGE_TABLE_OFFSET;
    // The table holds eight bytes per block, so byte 7 is block 0's pages 56 to 63; 0xF0 marks 60
    // to 63 as given up.
    EXPECT_EQ(table[7], c.first_block_last_byte) << c.name;
    EXPECT_EQ(std::memcmp(table + 10 * 8, fewer.data(), 8), 0) << c.name;
    EXPECT_EQ(table[64 * 8], 0xFF) << c.name;  // the 2,048 bytes after the table
    EXPECT_EQ(result[VOR_RESULT_PAGE_TABLE_OFFSET - 1], 0) << c.name;
    EXPECT_EQ(capacity[0], 0x00) << c.name;
    // Blocks 8 to 14 are used and block 15 is not, which leaves the top bit alone set.
    EXPECT_EQ(capacity[1], 0x80) << c.name;
    EXPECT_EQ(group_bytes[VOR_SECTOR_RECORDS_OFFSET], 8 / 2 + 1) << c.name;
    EXPECT_EQ(group_bytes[VOR_SECTOR_RECORDS_OFFSET + 1], 0) << c.name;
    // Group records are eight bytes each, so the byte after the last one must still hold the
    // filler.
    EXPECT_EQ(group_bytes[VOR_SECTOR_RECORDS_OFFSET + 8 * c.groups], 0x33) << c.name;
    VORDestroy(engine);
  }
}

TEST(EngineHandleTest, RefusesNullClosedAndOutOfRangeUses) {
  // One page above the limit: 2,040 pages, a map of 255 bytes, are accepted further down.
  EXPECT_EQ(VORInitialize(64, 2041, 8, 32, 0, 0, 16, 4, 0, 0, 8, nullptr, nullptr), nullptr);
  EXPECT_EQ(VORInitialize(64, 0, 8, 32, 0, 0, 16, 4, 0, 0, 8, nullptr, nullptr), nullptr);
  EXPECT_EQ(VORInsertBlock(nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(VORAnalyse(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VORGetClusterCount(nullptr), -1);
  VOR_HANDLE engine = VORInitialize(64, 2040, 8, 32, 0, 0, 16, 4, 0, 0, 8, nullptr, nullptr);
  ASSERT_NE(engine, nullptr);
  const uint8_t* map = nullptr;
  EXPECT_EQ(VORGetClusterPMT(engine, 0, &map), -1);
  // A refused query leaves the caller's pointer as it was.
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(VORDestroy(engine), 1);
  EXPECT_EQ(VORGetClusterCount(engine), -1);
  EXPECT_EQ(VORDestroy(engine), 0);
}

TEST(GroupPageTest, GroupAOnlyAndPairedPagesMarkTheirPagesBad) {
  // Type 4: sequential MLC of 128 pages, word line k holds pages 2k (group A) and 2k + 1 (B).
  struct Case {
    const char* name;
    uint32_t mode_mask;
    std::initializer_list<uint32_t> bad;
    uint32_t good;
  };
  // With mask 0x02 a single bad page costs all 64 group B pages, and page 10 itself makes 65,
  // leaving 63. Mask 0x01 takes just the partner: bad page 10 also costs page 11, leaving 126,
  // while page 11 has no later page to take along.
  const Case cases[] = {
      {"group A only after a bad page", 0x02, {10}, 63},
      {"group A only, no bad page", 0x02, {}, 128},
      {"pair of a bad group A page", 0x01, {10}, 126},
      {"bad group B page has no later pair", 0x01, {11}, 127},
      {"no bit", 0x00, {10}, 127},
  };
  for (const Case& c : cases) {
    vor::AnalyzerSettings s = BlockEngine(16, 128);
    s.group_page_kind = 4;
    s.mode_mask = c.mode_mask;
    CSortAnalyzer engine(s);
    const BitMap map = MapWithBad(128, c.bad);
    engine.InsertBlock(0, map.data(), &kFullPage, 0);
    ASSERT_EQ(engine.clusters().size(), 1u) << c.name;
    EXPECT_EQ(engine.clusters()[0].good_pages, c.good) << c.name;
  }
  vor::AnalyzerSettings unknown = BlockEngine(16, 128);
  unknown.group_page_kind = 99;
  // The constructor throws here; through VORInitialize the same setting would come back as a null
  // handle.
  EXPECT_THROW(CSortAnalyzer{unknown}, std::invalid_argument);
}

TEST(CodeWordEngineTest, SectorResultFromTheBestClusterAndItsLongestRun) {
  struct Case {
    const char* name;
    uint32_t mode_byte;
    VorSectorRecord expected;
  };
  const Case cases[] = {
      {"sector mapping by run weight", 2, VorSectorRecord{6, 0, 6, 0, 0xFFFFFFC0}},
      {"best cluster's map", 1, VorSectorRecord{6, 0, 0, 0, 0xFFFFFFC0}},
  };
  for (const Case& c : cases) {
    VOR_HANDLE words =
        VORInitialize(32, 8, 8, 64, c.mode_byte, 16, 1, 4, 0, 0, 8, nullptr, nullptr);
    ASSERT_NE(words, nullptr);
    // 0xC0 marks words 6 and 7 bad, 0xC1 word 0 too. Twenty maps with six good words outweigh five
    // with five, so the result is the run from word 0 to 5; its mask has those six bits clear and
    // all higher ones set.
    const uint8_t last_two_bad = 0xC0, also_first = 0xC1;
    for (uint32_t p = 0; p < 20; ++p) VORInsertBlock(words, p, &last_two_bad, nullptr, 0);
    for (uint32_t p = 20; p < 25; ++p) VORInsertBlock(words, p, &also_first, nullptr, 0);
    EXPECT_EQ(VORGetClusterCount(words), 2) << c.name;
    VorSectorRecord result{};
    ASSERT_EQ(VORAnalyseSMT(words, &result), 1);
    // Compares the records byte for byte. The message wraps the small fields in int because a
    // stream would print a uint8_t as a character.
    EXPECT_EQ(std::memcmp(&result, &c.expected, sizeof result), 0)
        << c.name << ": " << int{result.good_code_words} << " " << int{result.first_code_word}
        << " " << int{result.spare_position} << " " << std::hex << result.code_word_mask;
    VORDestroy(words);
  }
}

TEST(AnalyseTest, UnitsBeyondTheFixedMapsWriteOnlyWithinTheRecord) {
  // 65,535 blocks: the used-block map of the fixed record covers 28,672 blocks and the nibble
  // map 16,384; blocks past them must not be written past the record.
  VOR_HANDLE engine = VORInitialize(0xFFFF, 64, 8, 32, 0, 0, 16, 4, 0, 0, 8, nullptr, nullptr);
  ASSERT_NE(engine, nullptr);
  const BitMap full = MapWithBad(64, {});
  // Block 0 fits both fixed maps, 20,000 only the used-block map, and 65,534, the unit's last,
  // neither.
  for (uint32_t b : {0u, 20000u, 65534u}) VORInsertBlock(engine, b, full.data(), &kFullPage, 0);
  std::vector<uint8_t> output(VOR_OUTPUT_RECORD_BYTES, 0x11);
  std::vector<uint8_t> unmapped(vor::MapBytes(0xFFFF), 0xFF);
  VorAnalyseSummary summary{};
  summary.unmapped_blocks = unmapped.data();
  ASSERT_EQ(VORAnalyse(engine, &summary, output.data()), 1);
  EXPECT_EQ(summary.chosen_clusters, 1);
  EXPECT_EQ(output[VOR_USED_BLOCKS_OFFSET], 0xFE);
  EXPECT_EQ(output[VOR_USED_BLOCKS_OFFSET + 20000 / 8], 0xFE);
  EXPECT_EQ(output[VOR_NIBBLE_MAP_OFFSET], 0xF0);
  EXPECT_EQ(output[VOR_NIBBLE_MAP_OFFSET + VOR_NIBBLE_MAP_BYTES - 1], 0xFF);
  std::vector<uint8_t> capacity(VOR_OUTPUT_RECORD_BYTES, 0);
  std::vector<uint8_t> result(VOR_RESULT_RECORD_BYTES(0xFFFF, 64), 0);
  int groups = 0;
  ASSERT_EQ(VORAnalyse104(engine, capacity.data(), result.data(), &groups), 1);
  EXPECT_EQ(groups, 1);
  // 65,534 is bit 6 of its byte, and clearing that bit turns 0xFF into 0xBF. As an even block it
  // takes the low nibble in the next check.
  EXPECT_EQ(capacity[65534 / 8], 0xBF);  // the capacity record covers every block
  EXPECT_EQ(capacity[VOR_CAPACITY_NIBBLE_OFFSET + 65534 / 2], 0xF0);
  EXPECT_EQ(result[VOR_RESULT_PAGE_TABLE_OFFSET + 65534 * 8], 0x00);
  EXPECT_EQ(result.back(), 0xFF);
  VORDestroy(engine);
}

}  // namespace
