// The execute-firmware image reader: the file layout, the two lookups and hostile files.
#include "formats/firmware_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/testing/hand_firmware_image.h"
#include "platform/byte_order.h"
#include "platform/testing/temp_folder.h"

namespace ze {
namespace {

using formats::testing::BuildImage;
using formats::testing::EntryPlan;
using formats::testing::HandImage;
using formats::testing::kBlocksOffset;
using formats::testing::kEndDataUnit;
using formats::testing::kFirstDataUnit;
using formats::testing::PatternAt;
using formats::testing::SectionPlan;
using platform::testing::TempFolder;

// EXPECT is used because ASSERT needs a function returning void. A failed load is therefore
// reported, but the caller still gets a reader, just one without an image.
std::unique_ptr<CFirmwareImage> Loaded(const HandImage& image) {
  auto reader = std::make_unique<CFirmwareImage>();
  EXPECT_TRUE(reader->LoadBytes(image.bytes));
  return reader;
}

// --- Layout ----------------------------------------------------------------------------------

TEST(FirmwareImageTest, ReadsEveryFieldAtItsOffsetLittleEndian) {
  // One section with one entry of two tags and two chunks, so that the fields lying after the
  // variable-length lists are tested at shifted offsets.
  HandImage image = BuildImage({{0x0041, {{{"NAND", "NFTL"}, 5, 300}}, {{6, 10}, {7, 20}}}});
  std::vector<uint8_t>& b = image.bytes;
  // Every kept header byte gets its offset + 1, so a field read at the wrong place shows.
  for (size_t offset = 0; offset < 39; ++offset) {
    // Bytes 34 and 35 hold the header entry's offset and must stay valid; the loop stops before
    // the section count at 39. Bytes 0 to 3 become 01 02 03 04, which read little-endian as
    // 0x04030201.
    if (offset != 34 && offset != 35) b[offset] = static_cast<uint8_t>(offset + 1);
  }
  const size_t r = image.records[0];
  // The offsets left out carry meaning the load depends on: 10 and 11 the block offset, 16 and 17
  // the mask, 31 the entry count.
  for (size_t offset : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 15,
                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}) {
    b[r + offset] = static_cast<uint8_t>(0x80 + offset);
  }
  const size_t after = r + 32 + 2;  // one entry offset
  // Offset 6 is left out because it holds the chunk count; changing it would move the closing
  // bytes.
  for (size_t offset : {0, 1, 2, 3, 4, 5, 7})
    b[after + offset] = static_cast<uint8_t>(0x50 + offset);
  // The chunk list starts 8 bytes after the entry offsets and takes 4 bytes per chunk, so the
  // closing bytes lie at after + 16 and after + 17.
  b[after + 8 + 2 * 4] = 0x61;  // the two closing bytes after two chunks
  b[after + 8 + 2 * 4 + 1] = 0x62;
  const size_t e = image.entries[0][0];
  // Bytes 4 to 7 are the image's start and length and byte 13 the tag count; they keep what
  // BuildImage wrote.
  for (size_t offset : {0, 1, 2, 3, 8, 9, 10, 11, 12})
    b[e + offset] = static_cast<uint8_t>(0xC0 + offset);

  CFirmwareImage reader;
  ASSERT_TRUE(reader.LoadBytes(b));
  EXPECT_EQ(reader.file_size(), b.size());
  const FirmwareImageHeader& h = *reader.header();
  EXPECT_EQ(h.kept_0, 0x04030201u);
  EXPECT_EQ(h.kept_4, 0x08070605u);
  EXPECT_EQ(h.kept_8, 0x0A09);
  EXPECT_EQ(h.kept_10, 0x0C0B);
  EXPECT_EQ(h.kept_12, 0x100F0E0Du);
  EXPECT_EQ(h.kept_16, 0x11);
  EXPECT_EQ(h.kept_17, 0x12);
  EXPECT_EQ(h.kept_18, 0x1413);
  EXPECT_EQ(h.kept_20, 0x1615);
  EXPECT_EQ(h.kept_22, 0x1817);
  EXPECT_EQ(h.kept_24, 0x19);
  EXPECT_EQ(h.kept_25, (std::array<uint8_t, 2>{0x1A, 0x1B}));
  EXPECT_EQ(h.kept_27, 0x1C);
  EXPECT_EQ(h.kept_28, 0x1E1D);
  EXPECT_EQ(h.kept_30, 0x201F);
  EXPECT_EQ(h.kept_32, 0x2221);
  EXPECT_EQ(h.header_entry_offset, image.header_entry);
  EXPECT_EQ(h.kept_36, 0x2625);
  EXPECT_EQ(h.kept_38, 0x27);
  EXPECT_EQ(h.section_count, 1);
  ASSERT_TRUE(h.header_entry);
  EXPECT_EQ(h.header_entry->image_start, 1);
  EXPECT_EQ(h.header_entry->image_length, 40);
  EXPECT_EQ(h.header_entry->tag_count, 3);
  // The count of 3 is kept as read, but the file ends right behind the 14-byte header entry, so
  // following it would run off the end.
  EXPECT_TRUE(h.header_entry->tags.empty());

  ASSERT_EQ(h.sections.size(), 1u);
  const FirmwareSection& s = h.sections[0];
  EXPECT_EQ(s.kept_0, 0x83828180u);
  EXPECT_EQ(s.kept_4, 0x87868584u);
  EXPECT_EQ(s.kept_8, 0x8988);
  EXPECT_EQ(s.block_offset, kBlocksOffset);
  EXPECT_EQ(s.kept_12, 0x8F8E8D8Cu);
  EXPECT_EQ(s.mask, 0x0041);
  EXPECT_EQ(s.kept_18, 0x9392);
  EXPECT_EQ(s.kept_20, 0x97969594u);
  EXPECT_EQ(s.kept_24, 0x9B9A9998u);
  EXPECT_EQ(s.kept_28, 0x9D9C);
  EXPECT_EQ(s.kept_30, 0x9E);
  EXPECT_EQ(s.entry_count, 1);
  EXPECT_EQ(s.kept_after_entries, 0x53525150u);
  EXPECT_EQ(s.kept_after_entries_4, 0x54);
  EXPECT_EQ(s.kept_after_entries_5, 0x55);
  EXPECT_EQ(s.chunk_count, 2);
  EXPECT_EQ(s.kept_after_entries_7, 0x57);
  EXPECT_EQ(s.kept_closing_0, 0x61);
  EXPECT_EQ(s.kept_closing_1, 0x62);
  ASSERT_EQ(s.chunks.size(), 2u);
  // The second chunk is checked because only it shows that the reader steps 4 bytes from one chunk
  // to the next.
  EXPECT_EQ(s.chunks[1].start, 7);
  EXPECT_EQ(s.chunks[1].length, 20);

  ASSERT_EQ(s.entries.size(), 1u);
  const FirmwareModuleEntry& entry = s.entries[0];
  EXPECT_EQ(entry.kept_0, 0xC3C2C1C0u);
  EXPECT_EQ(entry.image_start, 5);
  EXPECT_EQ(entry.image_length, 300);
  EXPECT_EQ(entry.kept_8, 0xC8);
  EXPECT_EQ(entry.kept_9, 0xCCCBCAC9u);
  EXPECT_EQ(entry.tag_count, 2);
  EXPECT_EQ(entry.tags, (std::vector<VendorModuleTag>{{'N', 'A', 'N', 'D'}, {'N', 'F', 'T', 'L'}}));

  ASSERT_EQ(h.blocks.size(), 1u);
  std::array<uint8_t, 256> block;
  // BuildImage fills the block of section s with 0xA0 + s, so section 0 has 0xA0 throughout.
  block.fill(0xA0);
  EXPECT_EQ(h.blocks[0], block);
}

// --- Module by tag ---------------------------------------------------------------------------

struct TagCase {
  std::string what;
  std::vector<SectionPlan> sections;
  uint16_t mask;
  bool found;
  uint16_t start = 0;  // of the module expected
  uint16_t length = 0;
};

// Covers which entry wins when several serve the tag. With a mask the search goes on and later
// matches replace earlier ones; with mask 0 it stops at the first section that yields a module
// with an image.
TEST(FirmwareImageTest, ModuleByTagFindsTheEntryTheMaskSelects) {
  // Sections are written as mask, entries (tags, start unit, length) and chunks. In the second
  // case 0x43 carries both bits of 0x41 and comes later, so its 200 bytes at unit 5 win, while
  // 0x02 carries neither bit. Failing cases leave start and length at 0, which is also the length
  // the call must report.
  const std::vector<TagCase> cases = {
      {"a section of mask bits 0x41 searched with 0x41: the later of two entries wins",
       {{0x41, {{{"NAND"}, 4, 100}, {{"NFTL", "NAND"}, 5, 200}}, {}}},
       0x41,
       true,
       5,
       200},
      {"with a mask the last matching section of the file wins",
       {{0x41, {{{"NAND"}, 4, 100}}, {}},
        {0x43, {{{"NAND"}, 5, 200}}, {}},
        {0x02, {{{"NAND"}, 6, 300}}, {}}},
       0x41,
       true,
       5,
       200},
      {"without a mask the first section that holds the module decides",
       {{0x01, {{{"NAND"}, 4, 100}}, {}}, {0x02, {{{"NAND"}, 5, 200}}, {}}},
       0,
       true,
       4,
       100},
      {"without a mask an entry without an image does not decide",
       {{0x01, {{{"NAND"}, 0, 0}}, {}}, {0x02, {{{"NAND"}, 5, 200}}, {}}},
       0,
       true,
       5,
       200},
      {"a visited section without entries ends the search",
       {{0x41, {}, {}}, {0x41, {{{"NAND"}, 4, 100}}, {}}},
       0x41,
       false},
      {"a section without entries that the mask passes by does not",
       {{0x02, {}, {}}, {0x41, {{{"NAND"}, 4, 100}}, {}}},
       0x41,
       true,
       4,
       100},
      {"a tag no entry serves", {{0x41, {{{"NFTL"}, 4, 100}}, {}}}, 0x41, false},
      {"a mask no section carries", {{0x41, {{{"NAND"}, 4, 100}}, {}}}, 0x80, false},
      {"an entry with an empty image", {{0x41, {{{"NAND"}, 4, 0}}, {}}}, 0x41, false},
  };
  for (const TagCase& c : cases) {
    const HandImage image = BuildImage(c.sections);
    const auto loaded = Loaded(image);
    const CFirmwareImage& reader = *loaded;
    std::vector<uint8_t> out(1024, 0xEE);
    // A value no case expects, so a call that leaves the length unwritten fails the check below,
    // also when nothing is found.
    uint32_t length = 0xDEAD;
    EXPECT_EQ(reader.ModuleByTag(c.mask, "NAND", out.size(), out.data(), &length), c.found)
        << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    // The whole buffer is compared: bytes behind the module, and the full 1024 after a failed
    // search, must still be 0xEE.
    std::vector<uint8_t> expected(out.size(), 0xEE);
    if (c.found) {
      const std::vector<uint8_t> module = image.Slice(c.start, c.length);
      std::copy(module.begin(), module.end(), expected.begin());
    }
    EXPECT_EQ(out, expected) << c.what;
  }
}

TEST(FirmwareImageTest, ModuleByTagRefusesWhatItCannotHoldAndMissingArguments) {
  // The single module is 300 bytes long, so capacities of 299 and 300 test both sides of the
  // limit.
  const auto loaded = Loaded(BuildImage({{0x41, {{{"NAND"}, 4, 300}}, {}}}));
  const CFirmwareImage& reader = *loaded;
  std::vector<uint8_t> out(512, 0xEE);
  uint32_t length = 0;
  // Too small a buffer: nothing copied, the length says what it would need.
  EXPECT_FALSE(reader.ModuleByTag(0x41, "NAND", 299, out.data(), &length));
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(out, std::vector<uint8_t>(512, 0xEE));
  EXPECT_TRUE(reader.ModuleByTag(0x41, "NAND", 300, out.data(), &length));

  // Missing arguments, and a tag text shorter than a tag.
  const std::vector<std::pair<std::string, std::function<bool(uint32_t*)>>> calls = {
      {"no tag",
       [&](uint32_t* l) {
         return reader.ModuleByTag(0x41, static_cast<const char*>(nullptr), 512, out.data(), l);
       }},
      {"no destination",
       [&](uint32_t* l) { return reader.ModuleByTag(0x41, "NAND", 512, nullptr, l); }},
      {"no capacity",
       [&](uint32_t* l) { return reader.ModuleByTag(0x41, "NAND", 0, out.data(), l); }},
      {"a two-letter tag",
       [&](uint32_t* l) { return reader.ModuleByTag(0x41, "NA", 512, out.data(), l); }},
  };
  for (const auto& [what, call] : calls) {
    // Set again before each call, or the 0 left by the call before would hide one that never
    // writes the length.
    length = 0xDEAD;
    EXPECT_FALSE(call(&length)) << what;
    EXPECT_EQ(length, 0u) << what;
  }
  // Without a place for the length the call must fail even though the module exists and fits.
  EXPECT_FALSE(reader.ModuleByTag(0x41, "NAND", 512, out.data(), nullptr));
  // Nothing loaded: nothing found.
  length = 0xDEAD;
  // A fresh reader searched with mask 0, so the failure cannot come from a mask that matches no
  // section.
  EXPECT_FALSE(CFirmwareImage().ModuleByTag(0, "NAND", 512, out.data(), &length));
  EXPECT_EQ(length, 0u);
}

// --- Sections by mask ------------------------------------------------------------------------

TEST(FirmwareImageTest, SectionsByMaskPlacesChunksOnFourByteBoundariesWithZeroGaps) {
  // A: chunks of 6 and 8 bytes; B: 5 bytes; C: no chunks; D: 4 bytes.
  const HandImage image = BuildImage(
      {{0x41, {}, {{4, 6}, {5, 8}}}, {0x03, {}, {{6, 5}}}, {0x80, {}, {}}, {0x01, {}, {{7, 4}}}});
  // Sections A to D in file order. A section matches only if it carries all the bits asked for:
  // 0x41 selects A alone, though B (0x03) and D (0x01) share bit 0x01 with it, while 0x01 selects
  // A, B and D and passes C by.
  const auto loaded = Loaded(image);
  const CFirmwareImage& reader = *loaded;
  using Piece = std::pair<uint16_t, uint16_t>;  // start unit, length; {0, n} is n zero bytes
  struct Case {
    std::string what;
    uint16_t mask;
    // Counted from 1; 0 asks for all chunks of the matching sections.
    uint8_t chunk_number;
    uint32_t capacity;
    bool found;
    std::vector<Piece> expected;
  };
  // Mask 0x01 with chunk 0 traced: A puts 6 bytes at 0 and 8 at 8, B puts 5 at 16, three zero
  // bytes lead to 24, and D's 4 bytes end the result at 28. With a chunk number the last matching
  // section supplies the chunk, but an earlier one that lacks it still fails the call. Mask 0
  // finds nothing here, unlike in ModuleByTag, where it means no restriction.
  const std::vector<Case> cases = {
      {"6 and 8 bytes: 16, the second at 8", 0x41, 0, 64, true, {{4, 6}, {0, 2}, {5, 8}}},
      {"chunk 2 of 6 and 8 bytes", 0x41, 2, 64, true, {{5, 8}}},
      {"a chunk number above the count", 0x41, 3, 64, false, {}},
      {"every matching section appended in file order",
       0x01,
       0,
       64,
       true,
       {{4, 6}, {0, 2}, {5, 8}, {6, 5}, {0, 3}, {7, 4}}},
      {"chunk 1 of the last matching section", 0x01, 1, 64, true, {{7, 4}}},
      {"a matching section with fewer chunks than asked", 0x01, 2, 64, false, {}},
      {"a matching section without chunks", 0x80, 0, 64, false, {}},
      {"no matching section", 0x100, 0, 64, false, {}},
      {"mask 0", 0, 0, 64, false, {}},
      {"the gaps count against the buffer", 0x41, 0, 15, false, {}},
      {"exactly the buffer", 0x41, 0, 16, true, {{4, 6}, {0, 2}, {5, 8}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64, 0xEE);
    uint32_t length = 0xDEAD;
    EXPECT_EQ(reader.SectionsByMask(c.mask, c.chunk_number, c.capacity, out.data(), &length),
              c.found)
        << c.what;
    std::vector<uint8_t> expected;
    for (const auto& [start, size] : c.expected) {
      // Start 0 can stand for a gap because BuildImage's patterned data begins at unit 4, so no
      // real chunk here starts there.
      const std::vector<uint8_t> piece =
          start == 0 ? std::vector<uint8_t>(size, 0) : image.Slice(start, size);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    // A failure has no expected bytes, so its length must be 0. That holds for too small a buffer
    // as well, where ModuleByTag would report the size needed.
    EXPECT_EQ(length, expected.size()) << c.what;
    // Nothing beyond the result is touched, and a failure touches nothing.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.size()), expected) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + expected.size(), out.end()),
              std::vector<uint8_t>(out.size() - expected.size(), 0xEE))
        << c.what;
  }
}

// --- Hostile and broken files ----------------------------------------------------------------

TEST(FirmwareImageTest, FilesWhoseCountsOrOffsetsLeaveTheFileAreRefusedWhole) {
  // Two sections, one with two entries and a chunk and one with a chunk only, give the mutations
  // below a count or offset of each kind to break.
  const HandImage good = BuildImage(
      {{0x41, {{{"NAND"}, 4, 100}, {{"NFTL"}, 5, 100}}, {{6, 10}}}, {0x02, {}, {{7, 8}}}});
  // The unchanged image has to load, or the refusals below would prove nothing about the
  // mutations.
  ASSERT_TRUE(CFirmwareImage().LoadBytes(good.bytes));
  const size_t size = good.bytes.size();
  const size_t r0 = good.records[0];
  const size_t last_entry = good.entries[0][1];
  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  // The helpers return closures, so each case describes one change that the loop later applies to
  // its own copy of the good bytes.
  auto u8 = [](size_t at, uint8_t value) -> Mutation {
    return [at, value](std::vector<uint8_t>& b) { b[at] = value; };
  };
  auto le16 = [](size_t at, size_t value) -> Mutation {
    return [at, value](std::vector<uint8_t>& b) {
      // The cast keeps the low 16 bits; the offsets derived from the file size stay below 0x10000
      // because the image is only a little over 12 KB.
      platform::PutLe16(&b[at], static_cast<uint16_t>(value));
    };
  };
  auto cut = [](size_t length) -> Mutation {
    return [length](std::vector<uint8_t>& b) { b.resize(length); };
  };
  // Most cases fail by a known margin. The header takes 40 bytes, so 39 is one short; the cut at 4
  // * 512 + 50 leaves half of a 100-byte module; chunk unit 200 means byte 102400, far past the
  // end. A block offset of size - 100 leaves 100 of 256 bytes, and a header entry at size - 5
  // leaves 5 of 14.
  const std::vector<std::pair<std::string, Mutation>> cases = {
      {"shorter than the header", cut(39)},
      {"cut inside the first section record", cut(r0 + 20)},
      {"cut inside a block", cut(kBlocksOffset + 100)},
      {"cut inside a module image", cut(4 * 512 + 50)},
      {"cut inside the tags of an entry", cut(last_entry + 15)},
      {"cut inside the header entry", cut(size - 1)},
      {"255 section records", u8(39, 255)},
      {"255 entries in a section", u8(r0 + 31, 255)},
      {"255 chunks in a section", u8(r0 + 32 + 4 + 6, 255)},
      {"255 tags in an entry", u8(last_entry + 13, 255)},
      {"an entry offset past the end", le16(r0 + 32, 0xFFF0)},
      {"an entry's image starting past the end", le16(last_entry + 4, 0x7FFF)},
      {"an entry's image running past the end", le16(last_entry + 6, 0xFFFF)},
      {"a chunk starting past the end", le16(good.chunks[1][0], 200)},
      {"a chunk running past the end", le16(good.chunks[1][0] + 2, 0xFFFF)},
      {"a block offset whose block runs past the end", le16(r0 + 10, size - 100)},
      {"a header entry offset past the end", le16(34, size - 5)},
  };
  for (const auto& [what, mutate] : cases) {
    // A fresh copy for each case, so that one mutation cannot cause the refusal expected of the
    // next.
    std::vector<uint8_t> bytes = good.bytes;
    mutate(bytes);
    CFirmwareImage reader;
    // The reader starts out holding a good image; only then do the checks below show that a
    // refused load clears it.
    ASSERT_TRUE(reader.LoadBytes(good.bytes)) << what;
    EXPECT_FALSE(reader.LoadBytes(bytes)) << what;
    // The earlier image is gone too: nothing is taken from a file that was not loaded.
    EXPECT_FALSE(reader.loaded()) << what;
    EXPECT_EQ(reader.file_size(), 0u) << what;
    std::vector<uint8_t> out(512);
    uint32_t length = 0xDEAD;
    // Mask and tag are ones the good image serves, so a leftover of it would be found here.
    EXPECT_FALSE(reader.ModuleByTag(0x41, "NAND", out.size(), out.data(), &length)) << what;
    EXPECT_EQ(length, 0u) << what;
  }
}

// The offsets and counts of these files stay inside the file, so the bounds checks have nothing to
// object to. The refusal has to come from the content, and the fault text shows which check made
// it.
TEST(FirmwareImageTest, FilesThatHoldTogetherButAreNoImageAreRefused) {
  const HandImage good = BuildImage({{0x41, {{{"NAND"}, 4, 100}}, {{6, 10}}}});
  ASSERT_TRUE(CFirmwareImage().LoadBytes(good.bytes));
  const size_t entry = good.entries[0][0];
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  std::vector<uint8_t> no_section = good.bytes;
  // Byte 39 is the section count.
  no_section[39] = 0;
  std::vector<uint8_t> bad_tag = good.bytes;
  // Tags start 14 bytes into an entry, so this puts a zero in place of the third letter.
  bad_tag[entry + 14 + 2] = 0x00;  // "NA\0D"
  const Case cases[] = {
      {"no section", no_section, "no section"},
      {"a tag that is no tag", bad_tag, "names no module"},
      {"a section with neither module nor code", BuildImage({{0x41, {}, {}}}).bytes,
       "no section holds"},
      {"600 zero bytes", std::vector<uint8_t>(600, 0), "no section"},
  };
  for (const Case& c : cases) {
    CFirmwareImage reader;
    ASSERT_TRUE(reader.LoadBytes(good.bytes)) << c.what;
    std::string fault;
    EXPECT_FALSE(reader.LoadBytes(c.bytes, &fault)) << c.what;
    // Only a part of the message is compared, which leaves the rest of its wording free to change.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    EXPECT_FALSE(reader.loaded()) << c.what;
  }
}

TEST(FirmwareImageTest, LoadReadsAFileWholeAndRefusesWhatIsNoFile) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const HandImage image = BuildImage({{0x41, {{{"NAND"}, 4, 100}}, {}}});
  const std::string path = folder.File("image.bin");
  {
    // The enclosing block closes the stream, so the bytes are on disk before Load opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()),
              static_cast<std::streamsize>(image.bytes.size()));
  }
  // Opening for output creates the file, and closing it unwritten leaves it at zero bytes.
  std::ofstream(folder.File("empty.bin"), std::ios::binary).close();

  CFirmwareImage reader;
  ASSERT_TRUE(reader.Load(path.c_str()));
  EXPECT_EQ(reader.file_size(), image.bytes.size());
  // Exactly the module's length, so the copy has to fit without room to spare.
  std::vector<uint8_t> out(100);
  uint32_t length = 0;
  ASSERT_TRUE(reader.ModuleByTag(0x41, "NAND", out.size(), out.data(), &length));
  EXPECT_EQ(out, image.Slice(4, 100));

  // A missing file, an empty one and a folder. The reader still holds the good image before the
  // first of them, so that failure must also drop it.
  for (const std::string& bad :
       {folder.File("missing.bin"), folder.File("empty.bin"), folder.path()}) {
    EXPECT_FALSE(reader.Load(bad.c_str())) << bad;
    EXPECT_FALSE(reader.loaded()) << bad;
  }
  // A null path must be refused like a bad one, not handed on to be opened.
  EXPECT_FALSE(reader.Load(nullptr));
}
}  // namespace
}  // namespace ze
