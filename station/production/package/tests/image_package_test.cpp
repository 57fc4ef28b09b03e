// The image package reader: its lookup rules over hand-made packages, and packages that do not
// hold together.
#include "station/package/image_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/testing/hand_firmware_image.h"
#include "platform/byte_order.h"
#include "platform/testing/temp_folder.h"

namespace station {
namespace {

using formats::testing::BuildImage;
using formats::testing::HandImage;
using formats::testing::SectionPlan;

// Gives a literal's characters as the byte pointer the lookup takes. The literal must be at least
// as long as a stored tag, since the comparison goes by the stored tag's size.
const uint8_t* Tag(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

class ImagePackageTest : public ::testing::Test {
 protected:
  // The folder has to exist before Write runs, because an ofstream creates a file but not its
  // directory.
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }

  // The stream is closed when the function returns, so the bytes are in the file before the caller
  // opens the path. A second call with the same name replaces the earlier file.
  std::string Write(const std::vector<uint8_t>& bytes, const char* name = "package.bin") {
    const std::string path = folder_.File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The lookup's result with a buffer pre-filled so that an untouched byte shows.
  struct Lookup {
    bool result = false;
    // Starts non-zero so that an expected length of 0 proves the lookup stored it.
    uint32_t length = 0xDEAD;
    std::vector<uint8_t> buffer;
  };
  Lookup Find(const CImagePackage& package, uint16_t mask, const char* tag, uint32_t count) {
    Lookup lookup;
    lookup.buffer.assign(count, 0xCC);
    lookup.result =
        package.GetSectionByType(mask, Tag(tag), lookup.buffer.data(), count, &lookup.length);
    return lookup;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(ImagePackageTest, LoadParsesTheHeaderChunkSectionsAndBlocks) {
  const HandImage image = BuildImage(
      {{0x41, {{{"NAND", "NFTL"}, 4, 300}}, {{5, 6}, {6, 8}}}, {0x02, {{{"LEDC"}, 7, 100}}, {}}});
  CImagePackage package;
  // The temporary path string lives until the end of the full expression, so its c_str() stays
  // valid throughout Load.
  ASSERT_TRUE(package.Load(Write(image.bytes).c_str()));
  EXPECT_EQ(package.file_size(), image.bytes.size());
  const CImagePackageModel& model = *package.model();
  EXPECT_EQ(model.header().section_count, 2);
  // The header chunk record is read without its tags, though it counts three.
  ASSERT_EQ(model.HeaderChunkCount(), 1u);
  EXPECT_EQ(model.GetHeaderChunk(0)->image_start, 1);
  EXPECT_EQ(model.GetHeaderChunk(0)->image_length, 40);
  EXPECT_TRUE(model.GetHeaderChunk(0)->tags.empty());
  EXPECT_EQ(model.GetHeaderChunk(1), nullptr);
  ASSERT_EQ(model.SectionCount(), 2u);
  EXPECT_EQ(model.GetSection(0)->mask, 0x41);
  EXPECT_EQ(model.GetSection(0)->entries.size(), 1u);
  EXPECT_EQ(model.GetSection(0)->chunks.size(), 2u);
  EXPECT_EQ(model.GetSection(1)->mask, 0x02);
  // The first byte of one block and the last of the other: each block must sit at its own
  // section's index and be copied to its full 256 bytes.
  EXPECT_EQ((*model.GetBlock(0))[0], 0xA0);
  EXPECT_EQ((*model.GetBlock(1))[255], 0xA1);
  EXPECT_EQ(model.GetSection(2), nullptr);

  // A package whose header chunk offset is 0 has no header chunk.
  HandImage plain = image;
  // The same package object is loaded again, so a count of 0 also shows that the header chunk of
  // the first load was dropped and not kept beside the new model.
  plain.bytes[34] = plain.bytes[35] = 0;
  ASSERT_TRUE(package.Load(Write(plain.bytes, "plain.bin").c_str()));
  EXPECT_EQ(package.model()->HeaderChunkCount(), 0u);
  EXPECT_EQ(package.model()->SectionCount(), 2u);
}

TEST_F(ImagePackageTest, GetSectionByTypeFollowsTheLookupRules) {
  // Two sections of type 0x41 both carry NAND; a third of type 0x02 carries LEDC.
  const HandImage image = BuildImage({{0x41, {{{"NAND"}, 4, 300}, {{"TEPF"}, 8, 50}}, {}},
                                      {0x43, {{{"NFTL", "NAND"}, 10, 200}}, {}},
                                      {0x02, {{{"LEDC"}, 12, 100}}, {}}});
  CImagePackage package;
  ASSERT_TRUE(package.Load(Write(image.bytes).c_str()));

  struct Case {
    const char* what;
    uint16_t mask;
    const char* tag;
    uint16_t start;
    uint16_t length;
  };
  // Mask 0x40 is held by 0x41 and 0x43, so the later NAND at unit 10 replaces the one at unit 4.
  // Mask 0x41 also lets both take part, but 0x43 has no TEPF and the earlier match stands. Mask
  // 0x02 is held by 0x43 as well as 0x02, and only the last section carries LEDC.
  const Case cases[] = {
      {"a mask: the last matching chunk wins", 0x40, "NAND", 10, 200},
      {"a mask that only the later section holds", 0x42, "NAND", 10, 200},
      {"mask 0: the first chunk with a start and a length", 0, "NAND", 4, 300},
      {"another tag of the first section", 0x41, "TEPF", 8, 50},
      {"a section of another type", 0x02, "LEDC", 12, 100},
  };
  for (const Case& c : cases) {
    const Lookup found = Find(package, c.mask, c.tag, 300);
    EXPECT_TRUE(found.result) << c.what;
    EXPECT_EQ(found.length, c.length) << c.what;
    // The caller's count from the chunk's start, whatever the chunk's own length.
    EXPECT_EQ(found.buffer, image.Slice(c.start, 300)) << c.what;
  }

  // A tag no chunk carries: true, length 0 and a zeroed buffer (never the file's first bytes).
  const Lookup none = Find(package, 0x40, "CPLD", 64);
  EXPECT_TRUE(none.result);
  EXPECT_EQ(none.length, 0u);
  EXPECT_EQ(none.buffer, std::vector<uint8_t>(64, 0));
  // No section of the type at all: the same.
  const Lookup no_section = Find(package, 0x80, "NAND", 64);
  // With every section passed over by the mask, the refusal for missing chunk records is not
  // reached either.
  EXPECT_TRUE(no_section.result);
  EXPECT_EQ(no_section.buffer, std::vector<uint8_t>(64, 0));

  // Missing arguments.
  uint8_t buffer[8];
  uint32_t length = 0;
  // Each call spoils one argument and keeps the others valid, so each refusal has a single cause.
  EXPECT_FALSE(package.GetSectionByType(0x40, nullptr, buffer, 8, &length));
  EXPECT_FALSE(package.GetSectionByType(0x40, Tag("NAND"), nullptr, 8, &length));
  EXPECT_FALSE(package.GetSectionByType(0x40, Tag("NAND"), buffer, 0, &length));
  CImagePackage empty;
  EXPECT_FALSE(empty.GetSectionByType(0x40, Tag("NAND"), buffer, 8, &length));
}

// A section that takes part without chunk records fails the whole lookup, so the NAND behind it
// must not be found.
TEST_F(ImagePackageTest, ASectionWithoutChunkRecordsEndsTheLookup) {
  // The first section of type 0x40 carries code only; the second would carry NAND.
  const HandImage image = BuildImage({{0x40, {}, {{5, 16}}}, {0x40, {{{"NAND"}, 4, 300}}, {}}});
  CImagePackage package;
  ASSERT_TRUE(package.Load(Write(image.bytes).c_str()));
  const Lookup found = Find(package, 0x40, "NAND", 16);
  EXPECT_FALSE(found.result);
  // Mask 0 makes every section take part, the empty one first.
  EXPECT_FALSE(Find(package, 0, "NAND", 16).result);
}

// For mask 0 the first match has start 4 x 512 = 2048 but length 0, so the search goes on and
// stops at unit 10 with length 200.
TEST_F(ImagePackageTest, MaskZeroPassesOverAMatchWithoutLength) {
  const HandImage image =
      BuildImage({{0x01, {{{"NAND"}, 4, 0}}, {}}, {0x02, {{{"NAND"}, 10, 200}}, {}}});
  CImagePackage package;
  ASSERT_TRUE(package.Load(Write(image.bytes).c_str()));
  const Lookup found = Find(package, 0, "NAND", 32);
  ASSERT_TRUE(found.result);
  EXPECT_EQ(found.length, 200u);
  EXPECT_EQ(found.buffer, image.Slice(10, 32));
  // The first section's own match, of no length, still copies from its start.
  const Lookup own = Find(package, 0x01, "NAND", 32);
  ASSERT_TRUE(own.result);
  EXPECT_EQ(own.length, 0u);
  EXPECT_EQ(own.buffer, image.Slice(4, 32));
}

TEST_F(ImagePackageTest, ACountPastTheEndOfTheFileCopiesWhatTheFileHoldsAndZeroesTheRest) {
  const HandImage image = BuildImage({{0x40, {{{"NAND"}, 22, 400}}, {}}});
  CImagePackage package;
  ASSERT_TRUE(package.Load(Write(image.bytes).c_str()));
  const size_t start = 22 * 512;
  // Asks for everything from byte 11,264 to the end of the file and 1,000 bytes more, so exactly
  // the last 1,000 must come back zero.
  const uint32_t count = static_cast<uint32_t>(image.bytes.size() - start + 1000);
  const Lookup found = Find(package, 0x40, "NAND", count);
  ASSERT_TRUE(found.result);
  // The recorded length is reported unchanged, although the count was larger.
  EXPECT_EQ(found.length, 400u);
  const size_t held = image.bytes.size() - start;
  EXPECT_TRUE(std::equal(image.bytes.begin() + start, image.bytes.end(), found.buffer.begin()));
  EXPECT_EQ(std::vector<uint8_t>(found.buffer.begin() + held, found.buffer.end()),
            std::vector<uint8_t>(1000, 0));
}

// Every case spoils one place in a copy of the same sound image, so a refusal comes from that
// place alone.
TEST_F(ImagePackageTest, TruncatedAndHostilePackagesAreRefusedByLoad) {
  const HandImage image = BuildImage({{0x40, {{{"NAND"}, 4, 300}}, {{5, 16}}}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut inside the header", {image.bytes.begin(), image.bytes.begin() + 30}});
  // The cut falls 10 bytes into the first chunk record, so its start is in the file but its tag
  // count at byte 13 is not.
  cases.push_back({"cut inside the module entries",
                   {image.bytes.begin(), image.bytes.begin() + image.entries[0][0] + 10}});
  auto entry_past_end = image.bytes;
  platform::PutLe16(&entry_past_end[image.records[0] + 32], 0xFFF0);
  cases.push_back({"a chunk record offset past the end", entry_past_end});
  auto data_past_end = image.bytes;
  // A start of 0xFFFF units is byte 65,535 x 512 = 33,553,920, far beyond this small image.
  platform::PutLe16(&data_past_end[image.entries[0][0] + 4], 0xFFFF);
  cases.push_back({"a chunk's data past the end", data_past_end});
  auto many_sections = image.bytes;
  many_sections[39] = 200;
  cases.push_back({"more sections than the file holds", many_sections});
  auto many_tags = image.bytes;
  many_tags[image.entries[0][0] + 13] = 255;
  cases.push_back({"more tags than the file holds", many_tags});
  auto block_past_end = image.bytes;
  platform::PutLe16(&block_past_end[image.records[0] + 10], 0xFFFF);
  cases.push_back({"a section block past the end", block_past_end});
  auto pieces_past_end = image.bytes;
  platform::PutLe16(&pieces_past_end[image.chunks[0][0]], 0xFFFF);
  cases.push_back({"a piece past the end", pieces_past_end});

  for (const Case& c : cases) {
    // A new package for each case, so that no state of an earlier one can affect the result.
    CImagePackage package;
    EXPECT_FALSE(package.Load(Write(c.bytes, "hostile.bin").c_str())) << c.what;
    EXPECT_FALSE(package.loaded()) << c.what;
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t length = 7;
    // Mask 0 would let any section take part, so the refusal shows that nothing can be looked up
    // after a failed Load.
    EXPECT_FALSE(package.GetSectionByType(0, Tag("NAND"), buffer, 4, &length)) << c.what;
  }

  CImagePackage package;
  EXPECT_FALSE(package.Load(nullptr));
  EXPECT_FALSE(package.Load(folder_.File("missing.bin").c_str()));
  EXPECT_FALSE(package.Load(Write({}, "empty.bin").c_str()));
  // A folder's path is no readable file: ReadFile must give false whether the open, the size or
  // the read is what fails.
  EXPECT_FALSE(package.ReadFile(folder_.path().c_str()));
  // ReadFile does not parse, so three arbitrary bytes are accepted here. Load then refuses the
  // same file, which this call must have written first, or the refusal would only show a missing
  // file.
  EXPECT_TRUE(package.ReadFile(Write({1, 2, 3}, "three.bin").c_str()));
  EXPECT_EQ(package.file_size(), 3u);
  EXPECT_FALSE(package.Load(folder_.File("three.bin").c_str()));
}

}  // namespace
}  // namespace station
