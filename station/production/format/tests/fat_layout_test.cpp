// Cluster sizes, FAT sizes and the choice between FAT16 and FAT32.
#include <gtest/gtest.h>

#include "station/format/cluster_check.h"
#include "station/format/fat16_layout.h"
#include "station/format/fat32_boot_area.h"
#include "station/format/fat_choice.h"

namespace station {
namespace {

TEST(Fat16LayoutTest, SectorsPerClusterDoubleAtEachPowerOfTwo) {
  struct Case {
    uint32_t sectors;
    uint32_t spc;
  };
  for (Case c :
       {Case{0, 1}, Case{0xFFFF, 1}, Case{0x10000, 2}, Case{0x1FFFF, 2}, Case{0x20000, 4},
        Case{0x3FFFF, 4}, Case{0x40000, 8}, Case{0x7FFFF, 8}, Case{0x80000, 16}, Case{0xFFFFF, 16},
        Case{0x100000, 32}, Case{0x1FFFFF, 32}, Case{0x200000, 64}, Case{0x3FFFFF, 64},
        Case{0x400000, 128}, Case{0x7FFFFF, 128}, Case{0x800000, 0}, Case{0xFFFFFFFF, 0}}) {
    EXPECT_EQ(Fat16SectorsPerCluster(c.sectors), c.spc) << c.sectors;
  }
}

TEST(Fat16LayoutTest, WorkedSizes) {
  struct Case {
    uint32_t sectors;
    uint32_t spc, fat, reserved, data_start, clusters, image;
  };
  // 73,534 sectors: the first estimate of 143 FAT sectors holds 36,608 entries, one short of
  // 36,607 clusters plus the two reserved entries.
  for (Case c :
       {Case{1000000, 16, 245, 22, 544, 62466, 640}, Case{73534, 2, 144, 32, 352, 36591, 384},
        Case{0x10000, 2, 128, 32, 320, 32608, 384}, Case{4181, 1, 17, 30, 96, 4085, 128},
        Case{0x3FFF7F, 64, 256, 32, 576, 65524, 640},
        Case{0x400000, 128, 128, 32, 320, 32765, 384}}) {
    Fat16Layout layout;
    ASSERT_TRUE(ComputeFat16Layout(c.sectors, layout)) << c.sectors;
    EXPECT_EQ(layout.sectors_per_cluster, c.spc) << c.sectors;
    EXPECT_EQ(layout.sectors_per_fat, c.fat) << c.sectors;
    EXPECT_EQ(layout.reserved_sectors, c.reserved) << c.sectors;
    EXPECT_EQ(layout.first_data_sector, c.data_start) << c.sectors;
    EXPECT_EQ(layout.clusters, c.clusters) << c.sectors;
    EXPECT_EQ(layout.image_sectors, c.image) << c.sectors;
    EXPECT_EQ(layout.first_data_sector % 32, 0u) << c.sectors;
    EXPECT_GE(layout.sectors_per_fat * 256, layout.clusters + 2) << c.sectors;
  }
}

TEST(Fat16LayoutTest, SizesWithoutAValidFat16AreRefused) {
  // FAT12-sized cluster counts, an image larger than the volume, F underflowing, too many
  // clusters, no sectors per cluster.
  for (uint32_t sectors : {0u, 1u, 33u, 34u, 127u, 128u, 4180u, 0x3FFF80u, 0x3FFFFFu, 0x7FFCC0u,
                           0x7FFFFFu, 0x800000u}) {
    Fat16Layout layout;
    EXPECT_FALSE(ComputeFat16Layout(sectors, layout)) << sectors;
    EXPECT_EQ(layout.sectors_per_fat, 0u) << sectors;
  }
}

TEST(Fat32LayoutTest, SectorsPerClusterByMebibytes) {
  constexpr uint64_t kMiB = 1048576;
  struct Case {
    uint64_t bytes;
    uint32_t bytes_per_sector;
    uint32_t spc;
  };
  for (Case c :
       {Case{65 * kMiB, 512, 1}, Case{66 * kMiB, 512, 2}, Case{128 * kMiB, 512, 2},
        Case{129 * kMiB, 512, 4}, Case{256 * kMiB, 512, 4}, Case{257 * kMiB, 512, 8},
        Case{8192 * kMiB, 512, 8}, Case{8193 * kMiB, 512, 16}, Case{16384 * kMiB, 512, 16},
        Case{16385 * kMiB, 512, 32}, Case{32768 * kMiB, 512, 32}, Case{32769 * kMiB, 512, 64},
        Case{2 * kMiB * 1024 * 1024, 512, 64}, Case{65 * kMiB, 4096, 1}, Case{1024 * kMiB, 4096, 1},
        Case{1024 * kMiB, 2048, 2}, Case{40000 * kMiB, 4096, 8},
        // No whole sector per cluster: refused rather than divided by.
        Case{256 * kMiB, 4096, 0}, Case{100 * kMiB, 2048, 0}, Case{100 * kMiB, 0, 0}}) {
    EXPECT_EQ(Fat32SectorsPerCluster(c.bytes, c.bytes_per_sector), c.spc)
        << c.bytes / kMiB << " MiB, " << c.bytes_per_sector;
  }
}

TEST(Fat32LayoutTest, FatCoversEveryClusterAndTheTwoReservedEntries) {
  struct Case {
    uint32_t total, spc, fat;
  };
  // 16 GiB keeps its 16,369 sectors; at 7,864,320 sectors 7,665 would hold 981,120 entries for
  // 981,119 clusters and the two reserved ones.
  for (Case c : {Case{33554432, 16, 16369}, Case{7864320, 8, 7666}, Case{66594, 1, 513},
                 Case{0xFFFFFFFE, 64, 524161}}) {
    uint32_t fat = Fat32FatSize(c.total, 32, c.spc, 2, 512);
    EXPECT_EQ(fat, c.fat) << c.total;
    uint64_t clusters = (uint64_t{c.total} - 32 - 2ull * fat) / c.spc;
    EXPECT_GE(uint64_t{fat} * 128, clusters + 2) << c.total;
    EXPECT_LT(uint64_t{fat - 1} * 128, (uint64_t{c.total} - 32 - 2ull * (fat - 1)) / c.spc + 2)
        << c.total << ": not the least count";
  }
  EXPECT_EQ(Fat32FatSize(32, 32, 1, 2, 512), 0u);
  EXPECT_EQ(Fat32FatSize(100000, 32, 0, 2, 512), 0u);
}

// Sizes where the least count that covers the clusters (F × 128 >= clusters + 2, clusters whole)
// and a count that rounds the clusters up differ: the figure ⌊4 (total − 32) / (512 spc + 8)⌋ + 1
// stands where it suffices and grows by one where it falls one entry short.
TEST(Fat32LayoutTest, TheFatSizeFigureStandsWhereItSufficesAndGrowsOnlyWhereItIsShort) {
  struct Case {
    uint32_t total, spc;
    uint32_t figure;  // ⌊4 (total − 32) / (512 spc + 8)⌋ + 1
    uint32_t fat;     // what the format writes
  };
  const Case cases[] = {
      // The figure suffices: 4,088 sectors hold the 523,262 clusters plus two exactly.
      {4194305, 8, 4088, 4088},
      {4194306, 8, 4088, 4088},
      {16779251, 16, 8185, 8185},
      {33558491, 32, 8189, 8189},
      {67116959, 64, 8191, 8191},
      {600377, 4, 1168, 1168},
      // The figure is one entry short.
      {4194312, 8, 4088, 4089},
      {7864320, 8, 7665, 7666},
      {16777217, 16, 8184, 8185},
      {33554433, 32, 8188, 8189},
      {67108865, 64, 8190, 8191},
      {66721, 1, 513, 514},
      {600380, 4, 1168, 1169},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << " sectors, " << c.spc << " per cluster");
    ASSERT_EQ(4ull * (c.total - 32) / (512ull * c.spc + 8) + 1, c.figure);
    const uint32_t fat = Fat32FatSize(c.total, 32, c.spc, 2, 512);
    EXPECT_EQ(fat, c.fat);
    const uint64_t clusters = (uint64_t{c.total} - 32 - 2ull * fat) / c.spc;
    EXPECT_GE(uint64_t{fat} * 128, clusters + 2);
    const uint64_t fewer_clusters = (uint64_t{c.total} - 32 - 2ull * (fat - 1)) / c.spc;
    EXPECT_LT(uint64_t{fat - 1} * 128, fewer_clusters + 2) << "one sector less is short";
  }
}

TEST(FatChoiceTest, EverySizeGoesToAFileSystemThatHoldsIt) {
  constexpr FatRequest kAsk16 = FatRequest::kFat16;
  constexpr FatRequest kAsk32 = FatRequest::kFat32;
  constexpr FatRequest kAskSmall16 = FatRequest::kFat16UpTo1GiB;
  constexpr FatSystem kNone = FatSystem::kNone;
  constexpr FatSystem kFat16 = FatSystem::kFat16;
  constexpr FatSystem kFat32 = FatSystem::kFat32;
  struct Case {
    uint64_t sectors;
    FatRequest request;
    FatSystem chosen;
  };
  for (Case c :
       {// Below a FAT16's 4,085 clusters and a FAT32's 0x10000 sectors: nothing holds it.
        Case{0, kAsk16, kNone}, Case{4180, kAsk16, kNone}, Case{4180, kAsk32, kNone},
        Case{4180, kAskSmall16, kNone}, Case{4181, kAsk16, kFat16}, Case{4181, kAsk32, kFat16},
        // FAT32 needs 65,536 clusters: smaller FAT32 requests get FAT16.
        Case{66593, kAsk32, kFat16}, Case{66594, kAsk32, kFat32},
        Case{0x200000, kAskSmall16, kFat16}, Case{0x200001, kAskSmall16, kFat32},
        // 65,525 clusters and more are no FAT16.
        Case{0x3FFF7F, kAsk16, kFat16}, Case{0x3FFF80, kAsk16, kFat32},
        Case{0x3FFFFF, kAsk16, kFat32}, Case{0x400000, kAsk16, kFat32},
        Case{0x7FFCC0, kAsk16, kFat32}, Case{0x800000, kAsk16, kFat32},
        Case{0xFFFFFFFE, kAsk16, kFat32}, Case{0xFFFFFFFF, kAsk32, kNone},
        Case{0x100000000, kAsk32, kNone}}) {
    EXPECT_EQ(ChooseFatSystem(c.sectors, c.request), c.chosen)
        << c.sectors << " request " << static_cast<int>(c.request);
  }
}

TEST(ClusterCheckTest, AFreshVolumeUsesOneClusterOfTheFormattersSize) {
  struct Case {
    uint64_t mib;
    uint32_t kib;
  };
  // Up to 65 MiB a cluster is 512 bytes and nothing is required.
  for (Case c : {Case{1, 0}, Case{65, 0}, Case{66, 1}, Case{128, 1}, Case{129, 2}, Case{256, 2},
                 Case{257, 4}, Case{1024, 4}, Case{8192, 4}, Case{8193, 8}, Case{16384, 8},
                 Case{16385, 16}, Case{32768, 16}, Case{32769, 32}, Case{1 << 21, 32}}) {
    EXPECT_EQ(ExpectedUsedKib(c.mib * 2048), c.kib) << c.mib;
  }
}

}  // namespace
}  // namespace station
