// A whole unit through the sorting log: blocks in buffers, the analysis and the binary files,
// compared with records the test builds through the analysis exports itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bit_map.h"
#include "platform/byte_order.h"
#include "platform/testing/temp_folder.h"
#include "sorting_log.h"
#include "vor_api.h"

// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace sorting_log_flow_test {
namespace {

using platform::testing::TempFolder;

constexpr uint16_t kPages = 64;
constexpr uint32_t kCodeWords = 8;

std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 11;
  return t;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

vor::LogSettings Unit(uint16_t blocks, uint32_t sectors) {
  vor::LogSettings s;
  s.geometry.total_blocks = blocks;
  s.geometry.pages_per_block = kPages;
  s.geometry.page_bytes = sectors * 512;
  s.geometry.sectors_per_page = sectors;
  s.geometry.ecc_value = 0x03;
  s.geometry.code_words_per_page = kCodeWords;
  s.geometry.buffer_bytes = 65536;
  s.geometry.error_levels = 8;
  s.geometry.must_be_one = 1;
  s.geometry.pinf_pages = 128;
  s.log_mask = 0x3F;
  s.unit.record_mode = 32;
  s.unit.error_threshold = 5;
  s.unit.max_blocks = 0xFFFF;
  s.analysis_mode_mask = 0x20;
  s.min_cluster_size = 1;
  return s;
}

// Even blocks all good, odd blocks lose page 5, every hundredth block is wholly bad.
std::vector<uint8_t> BlockRecord(uint32_t block) {
  std::vector<uint8_t> map(vor::MapBytes(kPages), 0);
  if (block % 100 == 0) std::fill(map.begin(), map.end(), 0xFF);
  if (block % 2 == 1) vor::SetBit(map.data(), 5);
  return map;
}

int AcceptAll(int code, void* record, void*) {
  if (code == 1) *static_cast<uint8_t*>(record) = 255;
  return 1;
}

struct UnitRun {
  std::vector<uint8_t> sent;
  std::vector<uint8_t> result;
  int analysed = 0;
};

UnitRun Feed(vor::CSortingLog& log, const vor::LogSettings& s) {
  UnitRun run;
  const int per_buffer = log.SupportLength(s.unit);
  EXPECT_EQ(per_buffer, 65536 / 8);
  for (uint32_t first = 0; first < s.geometry.total_blocks; first += per_buffer) {
    std::vector<uint8_t> buffer;
    for (uint32_t b = first; b < first + per_buffer && b < s.geometry.total_blocks; ++b) {
      const std::vector<uint8_t> record = BlockRecord(b);
      buffer.insert(buffer.end(), record.begin(), record.end());
    }
    EXPECT_EQ(
        log.AllBlock(buffer.data(), static_cast<int>(first), static_cast<int>(buffer.size() / 8)),
        1);
    run.sent.insert(run.sent.end(), buffer.begin(), buffer.end());
  }
  std::vector<uint8_t> erase_fail(vor::MapBytes(s.geometry.total_blocks), 0);
  vor::SetBit(erase_fail.data(), 7);
  EXPECT_EQ(log.EraseFailBmt(erase_fail.data()), 1);
  EXPECT_EQ(log.Cluster(0), 1);
  run.result.assign(VOR_RESULT_RECORD_BYTES(s.geometry.total_blocks, kPages), 0xEE);
  run.analysed = log.Analyse(run.result.data());
  return run;
}

TEST(SortingLogFlowTest, SmallUnitWritesThe103FilesMatchingTheAnalysis) {
  const vor::LogSettings s = Unit(8192, 16);
  TempFolder program;
  std::filesystem::path folder;
  UnitRun run;
  {
    vor::CSortingLog log(s);
    log.RegisterEventFunction(AcceptAll, nullptr);
    ASSERT_TRUE(log.CreateLogFile("C:UNIT", program.path(), FixedTime()));
    folder = log.folder();
    run = Feed(log, s);
  }
  ASSERT_EQ(run.analysed, 1);

  // The same blocks through a fresh engine give the analysis record the log wrote.
  VOR_HANDLE engine =
      VORInitialize(8192, kPages, 16, 32, 0, 1, 16, 4, 0, 0x20, kCodeWords, AcceptAll, nullptr);
  ASSERT_NE(engine, nullptr);
  const VorSectorRecord whole{8, 0, 7, 0, 0xFFFFFF00};
  for (uint32_t b = 0; b < 8192; ++b) VORInsertBlock(engine, b, BlockRecord(b).data(), &whole, 0);
  std::vector<uint8_t> capacity(VOR_OUTPUT_RECORD_BYTES, 0);
  std::vector<uint8_t> scratch(VOR_RESULT_RECORD_BYTES(8192, kPages), 0);
  ASSERT_EQ(VORAnalyse104(engine, capacity.data(), scratch.data(), nullptr), 1);
  std::vector<uint8_t> output(VOR_OUTPUT_RECORD_BYTES, 0xFF);
  VorAnalyseSummary summary{};
  ASSERT_EQ(VORAnalyse(engine, &summary, output.data()), 1);
  VORDestroy(engine);
  EXPECT_EQ(summary.chosen_clusters, 2);

  EXPECT_EQ(ReadFile(folder / "logBin.bin"), run.sent);
  EXPECT_EQ(ReadFile(folder / "Result103.bin"),
            std::vector<uint8_t>(output.begin() + VOR_OUTPUT_COPIED_OFFSET,
                                 output.begin() + VOR_OUTPUT_COPIED_OFFSET + 28168));
  EXPECT_EQ(ReadFile(folder / "IDBT103.bin"),
            std::vector<uint8_t>(run.result.begin(), run.result.begin() + 0x7000));
  EXPECT_TRUE(ReadFile(folder / "Result.bin").empty());
  EXPECT_TRUE(ReadFile(folder / "IDBT.bin").empty());

  // The 1P header: signature, version, flags and big-endian counts; bitmap from the analysis.
  const uint8_t* image = run.result.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 8), "IDBTXXXX");
  EXPECT_EQ(image[8], 0x11);
  EXPECT_EQ(image[9], 0x40 | 0x03 | 0x80 | 0x30);
  EXPECT_EQ(platform::GetBe16(image + 10), 8192);
  EXPECT_EQ(platform::GetBe16(image + 12), 8192 - 82);  // 82 blocks are hundredths
  EXPECT_EQ(platform::GetBe16(image + 14), 82);
  EXPECT_EQ(platform::GetBe16(image + 16), kPages);
  EXPECT_EQ(image[18], 16);
  EXPECT_EQ(image[22], 2);
  EXPECT_EQ(image[25], 2);
  EXPECT_EQ(image[32], 0xC0);
  // Group 0 is the odd blocks (4,096 x 63 pages outscore 4,014 x 64): its capacity in sectors
  // stays little-endian.
  EXPECT_EQ(platform::GetLe32(image + 62), 4096u * 63u * 16u);
  // Group 1, the even blocks less the 82 bad ones; the unit's usable capacity (word at 263) is
  // what the two groups hold together.
  EXPECT_EQ(platform::GetLe32(image + 110), 4014u * 64u * 16u);
  EXPECT_EQ(platform::GetLe32(image + 263), 4096u * 63u * 16u + 4014u * 64u * 16u);
  EXPECT_EQ(platform::GetBe16(image + 40), 4096);
  EXPECT_EQ(platform::GetBe16(image + 42), 63);
  EXPECT_EQ(std::memcmp(image + 512, output.data() + VOR_OUTPUT_COPIED_OFFSET, 28160), 0);
  // PINF: page 0 of the group's map, its first block 1; the second searched from block 2 on.
  EXPECT_THAT(std::vector<uint8_t>(image + 229, image + 235),
              ::testing::ElementsAre(0, 0, 1, 0, 0, 0));
  EXPECT_EQ(platform::GetBe16(image + 292), 3);
  // Both tables go into one table block: the 1P table's pages, then the 2P table's, then the
  // bad-column page, each on its own good page of group 0, in ascending order.
  const uint8_t* image2 = image + 0x7000;
  const std::vector<uint32_t> places = {
      platform::GetBe16(image + 20) / 16u,  platform::GetBe16(image + 36) / 16u,
      platform::GetBe16(image + 84) / 16u,  platform::GetBe16(image + 224),
      platform::GetBe16(image + 226),       platform::GetBe16(image2 + 20) / 16u,
      platform::GetBe16(image2 + 36) / 16u, platform::GetBe16(image2 + 84) / 16u,
      platform::GetBe16(image2 + 224),      platform::GetBe16(image2 + 226),
      platform::GetBe16(image2 + 277) / 16u};
  for (size_t i = 1; i < places.size(); ++i) EXPECT_LT(places[i - 1], places[i]) << i;
  EXPECT_LT(places.back(), kPages);
  // The 1P header names the 2P header's page.
  EXPECT_EQ(platform::GetBe16(image + 244) * 16u, platform::GetBe16(image2 + 20));
  EXPECT_EQ(image2[279], 4);
  EXPECT_EQ(platform::GetLe32(image2 + 263),
            platform::GetLe32(image2 + 62) + platform::GetLe32(image2 + 110));
  EXPECT_NE(platform::GetLe32(image2 + 263), 0u);
  EXPECT_EQ(image2[283], 4);
  // The fixed part past the two images was cleared; the per-block table follows it.
  EXPECT_EQ(run.result[0xE000], 0);

  const std::vector<std::string> clusters = ReadLines(folder / "logCluster_Plane0.txt");
  ASSERT_GE(clusters.size(), 2u);
  EXPECT_EQ(clusters[1], "ClusterIndex  : 0,       <<1Plane>>");
  const std::vector<std::string> summary_lines = ReadLines(folder / "logResultTxt_Plane0.txt");
  EXPECT_THAT(summary_lines, ::testing::Contains("Threshold_ECC_CoWord_Page_Block"));
  EXPECT_THAT(summary_lines, ::testing::Contains("PINF 1P BlockNo : 0x0001"));
  EXPECT_THAT(summary_lines, ::testing::Contains(::testing::StartsWith("Capacity: 1P = ")));
  EXPECT_THAT(ReadLines(folder / "logResultTxt_Plane1.txt"),
              ::testing::Contains(::testing::StartsWith("Capacity: 2P = ")));
}

TEST(SortingLogFlowTest, LargeUnitWritesResultAndTheTableRecordFromByte61440) {
  const vor::LogSettings s = Unit(16384, 16);
  TempFolder program;
  std::filesystem::path folder;
  UnitRun run;
  {
    vor::CSortingLog log(s);
    log.RegisterEventFunction(AcceptAll, nullptr);
    ASSERT_TRUE(log.CreateLogFile("C:BIG", program.path(), FixedTime()));
    folder = log.folder();
    run = Feed(log, s);
  }
  ASSERT_EQ(run.analysed, 1);
  const std::vector<uint8_t> idbt = ReadFile(folder / "IDBT.bin");
  ASSERT_EQ(idbt.size(), 74752u + 16384u * 8u);
  EXPECT_EQ(idbt, std::vector<uint8_t>(run.result.begin() + 61440,
                                       run.result.begin() + 61440 + idbt.size()));
  EXPECT_EQ(ReadFile(folder / "Result.bin").size(), 73728u);
  EXPECT_TRUE(ReadFile(folder / "Result103.bin").empty());
  const uint8_t* r = idbt.data();
  EXPECT_EQ(r[8], 0x12);
  EXPECT_EQ(platform::GetBe16(r + 10), 16384);
  EXPECT_EQ(r[358], 1);  // four 4,096-block parts over t = 8
  EXPECT_EQ(r[29], 5);
  EXPECT_EQ(r[30], 7);
  // Group 0's capacity, reversed to big-endian at entry offset 26.
  const uint32_t blocks = platform::GetBe16(r + 48);
  const uint32_t pages = platform::GetBe16(r + 50);
  EXPECT_EQ(platform::GetBe32(r + 48 + 26), blocks * pages * 16);
  EXPECT_GT(blocks, 0u);
}

TEST(SortingLogFlowTest, LargeUnitWithOneSectorPerPageIsRefused) {
  const vor::LogSettings s = Unit(16384, 1);
  TempFolder program;
  vor::CSortingLog log(s);
  ASSERT_TRUE(log.CreateLogFile("C:ONE", program.path(), FixedTime()));
  EXPECT_EQ(Feed(log, s).analysed, 0);
}

TEST(SortingLogFlowTest, ErrorCountsAboveTheTrackedLevelsLandInTheTopLevel) {
  vor::LogSettings s = Unit(16, 16);
  s.unit.record_mode = 128;
  s.geometry.error_levels = 4;
  s.log_mask = 0x04;
  TempFolder program;
  auto owned = std::make_unique<vor::CSortingLog>(s);
  vor::CSortingLog& log = *owned;
  ASSERT_TRUE(log.CreateLogFile("C:HIST", program.path(), FixedTime()));
  ASSERT_EQ(log.SupportLength(s.unit), 65536 / kPages / 8);
  // Every page: code words with 0, 1, 2, 3, 9, 0, 200, 0 error bits.
  std::vector<uint8_t> record;
  for (uint32_t p = 0; p < kPages; ++p)
    for (uint8_t count : {0, 1, 2, 3, 9, 0, 200, 0}) record.push_back(count);
  ASSERT_EQ(log.AllBlock(record.data(), 0, 1), 1);
  EXPECT_THAT(log.code_word_histogram(),
              ::testing::ElementsAre(3 * kPages, kPages, kPages, 3 * kPages));
  EXPECT_THAT(log.page_histogram(), ::testing::ElementsAre(0, 0, 0, kPages));
  EXPECT_THAT(log.block_histogram(), ::testing::ElementsAre(0, 0, 0, 1));
  std::vector<uint8_t> result(VOR_RESULT_RECORD_BYTES(16, kPages));
  ASSERT_EQ(log.Analyse(result.data()), 1);
  const std::filesystem::path folder = log.folder();
  owned.reset();  // closes the files
  const std::vector<std::string> lines = ReadLines(folder / "logResultTxt_Plane0.txt");
  EXPECT_THAT(lines, ::testing::Contains("Threshold  0  37.50  0.00  0.00 "));
  EXPECT_THAT(lines, ::testing::Contains("Threshold  3  100.00  100.00  100.00 "));
}

}  // namespace
}  // namespace sorting_log_flow_test
