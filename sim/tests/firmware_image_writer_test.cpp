// The image writer: the file layout byte for byte, reading it back, and what it refuses.
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using namespace firmware_image_layout;

// Makes a run of rising bytes that wraps after 255, so Bytes(700, 1) goes 1 to 255, then 0, 1 and
// on. Different first values keep the pieces distinguishable when one is read from the wrong
// place.
std::vector<uint8_t> Bytes(size_t length, uint8_t first) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

FirmwareImageLayout TwoSections() {
  FirmwareImageLayout layout;
  // The 700-byte image is longer than one 512-byte unit, which makes the unit rounding visible.
  // The second section has no modules, covering an empty entry table.
  layout.sections.push_back(
      {0x0041, {{{"NAND", "NFTL"}, Bytes(700, 1)}, {{"LEDC"}, Bytes(10, 2)}}, {Bytes(6, 3)}});
  layout.sections.push_back({0x0002, {}, {Bytes(6, 4), Bytes(8, 5)}});
  return layout;
}

TEST(FirmwareImageWriterTest, LaysTheFileOutAtTheOffsetsOfTheFormat) {
  std::vector<uint8_t> file;
  std::string reason;
  ASSERT_TRUE(BuildFirmwareImage(TwoSections(), &file, &reason)) << reason;

  EXPECT_EQ(file[39], 2);  // S
  // Section 1 at 40: 32-byte head, two entry offsets, 8 bytes with C at 6, one chunk, 2 bytes.
  const uint8_t* s1 = &file[40];
  EXPECT_EQ(platform::GetLe16(s1 + 16), 0x0041);
  EXPECT_EQ(s1[31], 2);
  // Entry offsets count bytes from the start of the file, not from the section, as their use on
  // file below shows.
  const size_t entry1 = platform::GetLe16(s1 + 32);
  const size_t entry2 = platform::GetLe16(s1 + 34);
  // The chunk count follows the entry offsets, so its place moves with their number: 32 + 2 x 2 +
  // 6 = 42 here, but 32 + 6 = 38 in the section without entries.
  EXPECT_EQ(s1[32 + 4 + 6], 1);
  const uint8_t* chunk1 = s1 + 32 + 4 + 8;
  // Section 2 right after: 42 + 2 x 2 + 4 x 1 = 50 bytes later.
  const uint8_t* s2 = &file[40 + 50];
  static_assert(SectionRecordSize(2, 1) == 50);
  EXPECT_EQ(platform::GetLe16(s2 + 16), 0x0002);
  EXPECT_EQ(s2[31], 0);
  EXPECT_EQ(s2[32 + 6], 2);

  // Entry 1: start in units at 4, length at 6, T at 13, tags from 14.
  ASSERT_LT(entry1 + 22, file.size());
  EXPECT_EQ(file[entry1 + 13], 2);
  EXPECT_EQ(std::string(file.begin() + entry1 + 14, file.begin() + entry1 + 22), "NANDNFTL");
  EXPECT_EQ(platform::GetLe16(&file[entry1 + 6]), 700);
  // Data starts are stored in units of 512 bytes, which lets a 16-bit field reach far beyond 64
  // KiB; lengths are stored in bytes.
  const size_t image1 = size_t{platform::GetLe16(&file[entry1 + 4])} * 512;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + image1, file.begin() + image1 + 700),
            Bytes(700, 1));
  // Entries are packed without padding: 14 fixed bytes plus two tags of four characters put the
  // second one 22 bytes on.
  EXPECT_EQ(entry2, entry1 + 14 + 8);
  EXPECT_EQ(file[entry2 + 13], 1);
  // Data pieces start on units of their own: the 700-byte image takes two.
  EXPECT_EQ(platform::GetLe16(&file[entry2 + 4]), platform::GetLe16(&file[entry1 + 4]) + 2);
  EXPECT_EQ(platform::GetLe16(chunk1 + 2), 6);
  const size_t chunk_data = size_t{platform::GetLe16(chunk1)} * 512;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + chunk_data, file.begin() + chunk_data + 6),
            Bytes(6, 3));

  // The header entry: 14 bytes, no tags; each section's 256-byte block lies inside the file.
  const size_t header_entry = platform::GetLe16(&file[34]);
  ASSERT_NE(header_entry, 0u);
  EXPECT_LE(header_entry + 14, file.size());
  // The field at 10 is a byte offset, so it is not multiplied by 512 as the data starts are.
  for (const uint8_t* section : {s1, s2}) {
    EXPECT_LE(platform::GetLe16(section + 10) + size_t{256}, file.size());
  }
}

TEST(FirmwareImageWriterTest, WhatItWritesReadsBackAndEveryCutIsRefused) {
  std::vector<uint8_t> file;
  std::string reason;
  ASSERT_TRUE(BuildFirmwareImage(TwoSections(), &file, &reason)) << reason;
  FirmwareImageLayout read;
  ASSERT_TRUE(ReadFirmwareImage(file, &read, &reason)) << reason;
  EXPECT_EQ(read, TwoSections());
  // The file ends with the last chunk: any shorter file misses something.
  for (size_t length = 0; length < file.size(); length += 97) {
    // Steps of 97 sample lengths across the whole file, from empty upwards; the check after the
    // loop adds the tightest cut, one byte short.
    EXPECT_FALSE(ReadFirmwareImage(std::span(file).first(length), &read, &reason)) << length;
  }
  EXPECT_FALSE(ReadFirmwareImage(std::span(file).first(file.size() - 1), &read, &reason));
}

TEST(FirmwareImageWriterTest, RefusesWhatItsFieldsCannotCarry) {
  // Each case starts from a fresh valid layout and changes one thing, so a refusal can be put down
  // to that change.
  auto layout_with = [](auto change) {
    FirmwareImageLayout layout = TwoSections();
    change(layout);
    return layout;
  };
  // The sizes are the first that do not fit: 256 for a one-byte count, 65536 for a 16-bit length.
  const std::vector<std::pair<std::string, FirmwareImageLayout>> cases = {
      {"256 sections", layout_with([](FirmwareImageLayout& l) { l.sections.resize(256); })},
      {"256 module entries",
       layout_with([](FirmwareImageLayout& l) { l.sections[0].modules.resize(256); })},
      {"256 chunks", layout_with([](FirmwareImageLayout& l) { l.sections[1].chunks.resize(256); })},
      {"a tag of three characters",
       layout_with([](FirmwareImageLayout& l) { l.sections[0].modules[0].tags[0] = "NAN"; })},
      {"an image longer than 16 bits",
       layout_with([](FirmwareImageLayout& l) { l.sections[0].modules[0].image.resize(65536); })},
      {"entries beyond a 16-bit offset", layout_with([](FirmwareImageLayout& l) {
         // Both counts fit in a byte, but each entry takes 14 + 255 x 4 = 1034 bytes, so a hundred
         // of them run to 103400, past what a 16-bit offset can reach.
         FirmwareImageModule wide{std::vector<std::string>(255, "WIDE"), {}};
         l.sections[0].modules.assign(100, wide);
       })},
  };
  for (const auto& [what, layout] : cases) {
    // The filler shows that a refused build leaves the caller's vector untouched.
    std::vector<uint8_t> file = {1, 2, 3};
    std::string reason;
    EXPECT_FALSE(BuildFirmwareImage(layout, &file, &reason)) << what;
    EXPECT_FALSE(reason.empty()) << what;
    EXPECT_EQ(file, (std::vector<uint8_t>{1, 2, 3})) << what;
  }
}

TEST(FirmwareImageWriterTest, SyntheticSectionsCarryModulesTheDriveRecognises) {
  FirmwareImageSection section;
  std::string reason;
  ASSERT_TRUE(
      MakeSyntheticSection(0x41, {{"NAND"}, {"NFTL", "LEDC"}}, 9, 3000, {6, 8}, &section, &reason))
      << reason;
  EXPECT_EQ(section.mask, 0x41);
  ASSERT_EQ(section.modules.size(), 2u);
  EXPECT_EQ(section.modules[1].tags, (std::vector<std::string>{"NFTL", "LEDC"}));
  ModuleImageInfo info;
  ASSERT_TRUE(RecogniseModuleImage(section.modules[1].image, &info, &reason)) << reason;
  // The image offers more than the entry names: INQU goes before the given tags, EXEC and TEPF
  // after them. The entry itself keeps just the given two.
  EXPECT_EQ(info.tags, (std::vector<std::string>{"INQU", "NFTL", "LEDC", "EXEC", "TEPF"}));
  EXPECT_EQ(info.version, 9);
  EXPECT_EQ(info.length, 3000u);
  ASSERT_EQ(section.chunks.size(), 2u);
  EXPECT_EQ(section.chunks[0].size(), 6u);
  EXPECT_EQ(section.chunks[1].size(), 8u);
  // A standard tag already in the list is not added again: TEPF keeps its given place and only
  // EXEC follows.
  EXPECT_EQ(OfferedTagsFor({"TEPF", "NAND"}),
            (std::vector<std::string>{"INQU", "TEPF", "NAND", "EXEC"}));

  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  FirmwareImageLayout layout;
  layout.sections.push_back(section);
  ASSERT_TRUE(WriteFirmwareImage(folder.File("fw.bin"), layout, &reason)) << reason;
  const std::string written = testing::ReadFile(folder.File("fw.bin"));
  FirmwareImageLayout read;
  ASSERT_TRUE(
      ReadFirmwareImage(std::vector<uint8_t>(written.begin(), written.end()), &read, &reason))
      << reason;
  EXPECT_EQ(read, layout);
  // Writing does not create missing parent folders; it fails.
  EXPECT_FALSE(WriteFirmwareImage(folder.File("no/such/folder/fw.bin"), layout, &reason));
}

}  // namespace
}  // namespace sim
