// Every size either gets a file system the check finds clean, or is refused before any write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fat_image_check.h"
#include "platform/testing/temp_folder.h"
#include "station/format/fat_choice.h"

namespace station {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace fat_fsck_sweep_test {
namespace {

using testing::CheckFat;
using testing::SparseImage;
using testing::ToolResult;

constexpr LocalTime kTime{2026, 12, 12, 17, 30, 4, 0};

class FatSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::FsckFatProgram().empty()) GTEST_SKIP() << "fsck.fat was not found at configure";
    std::filesystem::create_directories(folder_.path());
  }
  std::string ImagePath() const { return folder_.File("volume.img"); }

  platform::testing::TempFolder folder_;
};

// Across the FAT12/FAT16 limit (4,085 clusters, 4,181 sectors), the FAT16/FAT32 limit (65,525
// clusters at 64 and at 128 sectors per cluster), the FAT32 floor (65,536 clusters, 66,594
// sectors), the sectors-per-cluster steps, the sizes whose FAT used to come out one entry short,
// and odd sizes.
constexpr uint64_t kSweep[] = {
    33,       34,       127,      128,      4180,     4181,     4182,     5003,     32767,
    65535,    65536,    66593,    66594,    66595,    73534,    100003,   131071,   131072,
    1000000,  1048575,  0x1FFFFF, 0x200000, 0x200001, 0x3FFF7F, 0x3FFF80, 0x3FFFFF, 0x400000,
    0x400001, 0x7FFCBF, 0x7FFCC0, 7864320,  16777215, 33554432, 33556480,
};

TEST_F(FatSweepTest, EachFormatterMakesACleanFileSystemOrRefuses) {
  for (uint64_t sectors : kSweep) {
    SCOPED_TRACE("sectors " + std::to_string(sectors));
    CFormat16 fat16;
    if (sectors < CFormat16::kLayoutSectorLimit &&
        fat16.PrepareLayout(static_cast<uint32_t>(sectors), "Sweep16")) {
      SparseImage image(ImagePath(), sectors);
      testing::WriteFat16Image(image, fat16);
      ToolResult fsck = CheckFat(image.path());
      EXPECT_EQ(fsck.status, 0) << "FAT16\n" << fsck.output;
      EXPECT_NE(fsck.output.find("16 bit entries"), std::string::npos) << fsck.output;
    } else {
      EXPECT_EQ(fat16.GetImageBuffer(), nullptr);
    }

    Fat32BootArea area{};
    area.total_sectors = static_cast<uint32_t>(sectors);
    if (BuildFat32BootArea(&area, kTime)) {
      ASSERT_TRUE(SetFat32AreaLabel(&area, "Sweep32"));
      SparseImage image(ImagePath(), sectors);
      testing::WriteFat32Area(image, area);
      ToolResult fsck = CheckFat(image.path());
      EXPECT_EQ(fsck.status, 0) << "FAT32\n" << fsck.output;
      EXPECT_NE(fsck.output.find("32 bit entries"), std::string::npos) << fsck.output;
    }

    // The choice only ever names a formatter that takes the size.
    for (FatRequest request :
         {FatRequest::kFat16, FatRequest::kFat32, FatRequest::kFat16UpTo1GiB}) {
      switch (ChooseFatSystem(sectors, request)) {
        case FatSystem::kFat16:
          EXPECT_NE(fat16.GetImageBuffer(), nullptr);
          EXPECT_LT(sectors, kFat16VolumeLimit);
          break;
        case FatSystem::kFat32:
          EXPECT_GT(area.sectors_per_fat, 0u);
          EXPECT_TRUE(BuildFat32BootArea(&area, kTime));
          break;
        case FatSystem::kNone:
          EXPECT_EQ(fat16.GetImageBuffer(), nullptr);
          EXPECT_FALSE(BuildFat32BootArea(&area, kTime));
          break;
      }
    }
  }
}

// The label both formatters leave is the one another reader sees, and a file written through it
// into the first free cluster leaves the file system clean, at the smallest and largest cluster
// counts of each.
TEST_F(FatSweepTest, AnotherReaderSeesTheLabelAndCanWriteAFile) {
  const std::string mlabel = MLABEL_PROGRAM;
  const std::string mcopy = MCOPY_PROGRAM;
  if (mlabel.empty() || mcopy.empty()) GTEST_SKIP() << "mtools were not found at configure";
  std::string file = folder_.File("hello.txt");
  std::ofstream(file) << "hello\n";
  struct Case {
    uint64_t sectors;
    bool fat32;
  };
  for (Case c :
       {Case{4181, false}, Case{0x3FFF7F, false}, Case{66594, true}, Case{7864320, true}}) {
    SCOPED_TRACE("sectors " + std::to_string(c.sectors));
    SparseImage image(ImagePath(), c.sectors);
    if (c.fat32) {
      Fat32BootArea area{};
      area.total_sectors = static_cast<uint32_t>(c.sectors);
      ASSERT_TRUE(BuildFat32BootArea(&area, kTime));
      ASSERT_TRUE(SetFat32AreaLabel(&area, "Shop Floor"));
      testing::WriteFat32Area(image, area);
    } else {
      CFormat16 fat16;
      ASSERT_TRUE(fat16.PrepareLayout(static_cast<uint32_t>(c.sectors), "Shop Floor"));
      testing::WriteFat16Image(image, fat16);
    }
    ToolResult label = testing::RunTool(mlabel + " -s -i '" + image.path() + "' ::", image.path());
    EXPECT_EQ(label.status, 0) << label.output;
    EXPECT_NE(label.output.find("Volume label is SHOP FLOOR "), std::string::npos) << label.output;
    ToolResult copy = testing::RunTool(
        mcopy + " -i '" + image.path() + "' '" + file + "' ::/HELLO.TXT", image.path());
    EXPECT_EQ(copy.status, 0) << copy.output;
    ToolResult fsck = CheckFat(image.path());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_NE(fsck.output.find("2 files"), std::string::npos) << fsck.output;
  }
}

}  // namespace
}  // namespace fat_fsck_sweep_test
}  // namespace station
