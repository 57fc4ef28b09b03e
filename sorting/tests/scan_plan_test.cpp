// The initial-defect scan's page list and flags, the reading of its result bitmap, and the loading
// of a drive maker's defect table decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "defect_decoder/test_defect_table.h"
#include "defectscan/defect_table_decoder.h"
#include "defectscan/scan_plan.h"
#include "platform/file_version.h"
#include "platform/testing/temp_folder.h"

namespace sorting {
namespace {

TEST(ScanPlanTest, OptionsGivePagesFlagsAndValue) {
  struct Case {
    const char* what;
    // The high four bits pick pages 0, 1, last and last but one, in that order from 0x80 down to
    // 0x10; the low four bits change the flags and the value.
    uint8_t options;
    uint16_t pages_per_block;
    bool tlc;
    std::vector<uint16_t> pages;
    // Starts from 0x20, which option 0x02 replaces with 0x40. Options 0x01, 0x08 and 0x04 add
    // 0x80, 0x01 and 0x02, and TLC adds 0x08. So 0xFF without TLC gives 0x80 + 0x40 + 0x02 + 0x01
    // = 0xC3.
    uint8_t flags;
    // Stays 0 unless option 0x08 or 0x04 asks for a value.
    uint8_t value;
  };
  const Case cases[] = {
      {"first two pages", 0xC0, 256, false, {0, 1}, 0x20, 0},
      {"last two pages, last first", 0x30, 256, false, {255, 254}, 0x20, 0},
      {"all four in the bits' order", 0xF0, 64, false, {0, 1, 63, 62}, 0x20, 0},
      {"TLC counts word lines", 0x20, 258, true, {85}, 0x28, 0},
      {"TLC, both ends", 0xF0, 258, true, {0, 1, 85, 84}, 0x28, 0},
      {"value of byte 87", 0x88, 256, false, {0}, 0x21, 0x87},
      {"byte 88 wins over byte 87", 0x8C, 256, false, {0}, 0x23, 0x88},
      {"byte 88 alone", 0x84, 256, false, {0}, 0x22, 0x88},
      {"data byte", 0x42, 256, false, {1}, 0x40, 0},
      {"every page", 0xC1, 256, false, {0, 1}, 0xA0, 0},
      {"everything", 0xFF, 256, false, {0, 1, 255, 254}, 0xC3, 0x88},
      {"no page", 0x00, 256, false, {}, 0x20, 0},
      {"a one-page block has no page -1 or -2 beyond page 0", 0x30, 1, false, {0}, 0x20, 0},
  };
  for (const Case& c : cases) {
    // The two values passed in are named after their bytes, so a result shows which was chosen.
    // For TLC the page count is divided by three: 258 pages are 86 word lines, the last being 85.
    const ScanPlan plan = BuildScanPlan(c.options, c.pages_per_block, c.tlc, 0x87, 0x88);
    EXPECT_EQ(plan.pages, c.pages) << c.what;
    EXPECT_EQ(plan.flags, c.flags) << c.what;
    EXPECT_EQ(plan.value, c.value) << c.what;
  }
}

TEST(ScanPlanTest, PageListIsBigEndianWords) {
  // 0x0300 pages make the last page 0x02FF, whose two bytes differ, so a swapped byte order would
  // show.
  const ScanPlan plan = BuildScanPlan(0xF0, 0x0300, false, 0, 0);
  EXPECT_EQ(plan.PageListBytes(),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x02, 0xFF, 0x02, 0xFE}));
}

TEST(ScanPlanTest, BitmapBlocksCountFromTheDiesFirstByte) {
  // Die 1 of a chip whose dies take 16 table blocks: its block k is bit k mod 8 of byte 2 + k / 8.
  const std::vector<uint8_t> bitmap = {0xFF, 0xFF, 0x09, 0x80, 0x00};
  std::vector<uint16_t> defects = {99};  // what is listed stays
  // Bit 16 is the start of byte 2: 0x09 marks blocks 0 and 3, and the top bit of byte 3 marks
  // block 15. The 0xFF bytes of die 0 must add nothing.
  ASSERT_TRUE(AddMarkedBlocks(bitmap, 16, 16, &defects));
  EXPECT_EQ(defects, (std::vector<uint16_t>{99, 0, 3, 15}));
  // Blocks past the count are not read, even when their bits are set.
  defects.clear();
  ASSERT_TRUE(AddMarkedBlocks(bitmap, 0, 3, &defects));
  EXPECT_EQ(defects, (std::vector<uint16_t>{0, 1, 2}));
  // A die whose bits lie past the result is refused, not read past its end.
  defects.clear();
  // Nine blocks from bit 32 need bits 32 to 40, but the five bytes end at bit 39.
  EXPECT_FALSE(AddMarkedBlocks(bitmap, 32, 9, &defects));
  EXPECT_TRUE(defects.empty());
}

TEST(ScanPlanTest, ThreePlanesLeaveTheFourthBlockOfEachGroupUnused) {
  std::vector<uint16_t> defects;
  AddUnusedPlaneBlocks(16, &defects);
  EXPECT_EQ(defects, (std::vector<uint16_t>{3, 7, 11, 15}));
  defects.clear();
  // The last group is cut short at block 14, so it has no fourth block to list.
  AddUnusedPlaneBlocks(15, &defects);
  EXPECT_EQ(defects, (std::vector<uint16_t>{3, 7, 11}));
}

// The suffix is dropped only when `@` is followed by digits and nothing else; the leading
// underscore stays.
TEST(DefectTableDecoderTest, EntryNameDropsTheArgumentSizeDecoration) {
  EXPECT_EQ(ElfEntryName(DefectTableDecoder::kEntryName), "_DecodeVELDRATable");
  EXPECT_EQ(ElfEntryName("plain"), "plain");
  EXPECT_EQ(ElfEntryName("name@x1"), "name@x1");
  EXPECT_EQ(ElfEntryName("name@"), "name@");
}

TEST(DefectTableDecoderTest, DefaultFolderLiesBesideTheModule) {
  // The module is found from the address of a function inside it, so the expected folder follows
  // whichever binary holds that code.
  const std::string module =
      platform::ModuleFilePath(reinterpret_cast<const void*>(&DefaultDefectDecoderFolder));
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(DefaultDefectDecoderFolder(),
            (std::filesystem::path(module).parent_path() / "IDBTLibrary").string());
}

TEST(DefectTableDecoderTest, DecodesAPageIntoTheBlockMap) {
  std::string why;
  const auto decoder = DefectTableDecoder::Load(TEST_DEFECT_DECODER_FOLDER, &why);
  ASSERT_NE(decoder, nullptr) << why;
  std::vector<uint8_t> page = test_table::FlashPage({4, 2, 300}, 2048);
  // The decoder takes the page with every bit inverted from what FlashPage builds.
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(~byte);
  std::vector<uint8_t> map(10, 7);  // stale bytes are cleared before the call
  std::vector<uint8_t> scratch(2048);
  ASSERT_TRUE(decoder->Decode(&page, &map, &scratch));
  // Blocks 2 and 4 are marked with 1. Block 300 lies past the ten-entry map and must be dropped
  // without a write beyond its end.
  EXPECT_EQ(map, (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> blank(2048, 0);
  // An all-zero page holds no table, so the call reports failure rather than an empty map.
  EXPECT_FALSE(decoder->Decode(&blank, &map, &scratch));
}

TEST(DefectTableDecoderTest, MissingOrBrokenDecodersAreRefusedWithTheirCause) {
  platform::testing::TempFolder empty;
  platform::testing::TempFolder garbage;
  // The folder has to exist first, because opening a file stream does not create missing
  // directories.
  std::filesystem::create_directories(garbage.path());
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before Load opens it.
  std::ofstream(std::filesystem::path(garbage.path()) / DefectTableDecoder::kFileName)
      << "not a shared object";
  struct Case {
    const char* what;
    std::string folder;
    // Only a part of the message is compared, which leaves the rest of its wording free.
    const char* cause;
  };
  const Case cases[] = {
      {"no folder", "", "no decoder"},
      {"no file", empty.path(), "no decoder"},
      {"not a shared object", garbage.path(), "does not load"},
      {"no entry", TEST_NO_ENTRY_DECODER_FOLDER, "has no entry _DecodeVELDRATable"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(DefectTableDecoder::Load(c.folder, &why), nullptr) << c.what;
    EXPECT_NE(why.find(c.cause), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace sorting
