/*
 * Checks CPinfBlock::Parse and the getters that read back what it kept. HandPage builds a
 * 4096-byte page from zeros, Desc, Ent and Timing make the records placed in sections 3 and 5, and
 * the tests then patch single bytes through bytes() before parsing. The first two tests cover the
 * length rules and the kept fields, the third feeds offsets and lengths that point past the image.
 * The last parses a page made by ze::BuildPinfHeader, so the parser is also held to a layout that
 * was not written by hand here.
 */
#include "station/ui/info/pinf_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pages/pinf_page.h"
#include "platform/byte_order.h"

namespace station::ui {
namespace {

// A hand-made page: texts at 24, 60 and 100, section 3 at 160, section 4 at 300, section 5 at 400.
class HandPage {
 public:
  // The rest of the page stays zero, so the texts at 60 and 100 have length 0 and sections 3 to 5
  // start out empty.
  HandPage() : page_(4096, 0) {
    std::memcpy(page_.data(), "PINF", 4);
    page_[4] = 0x11;
    const uint16_t slots[] = {24, 60, 100, 160, 300, 400};
    // Slot i is a big-endian 16-bit offset at byte 12 + 2 * i: text 0 at bytes 12 and 13, section
    // 5 (i = 5) at bytes 22 and 23. The hostile cases overwrite these same bytes.
    for (int i = 0; i < 6; ++i) platform::PutBe16(&page_[12 + 2 * i], slots[i]);
    // A text is a length byte followed by its characters, so this one ends at byte 28.
    page_[24] = 4;
    std::memcpy(&page_[25], "TEXT", 4);
  }
  // Section 3: {length, type, data}.
  void Descriptor(std::vector<uint8_t> d) {
    // Descriptors are laid end to end and no count is written to the section's head; after the
    // last one the page's own bytes follow.
    std::copy(d.begin(), d.end(), page_.begin() + static_cast<std::ptrdiff_t>(d3_));
    d3_ += d.size();
  }
  // Section 5: {type, length, data}; the head's byte 1 counts the entries.
  void Entry(std::vector<uint8_t> e) {
    // There is no bound check: entries totalling more than 620 bytes would run from 404 into the
    // page texts at 1024.
    std::copy(e.begin(), e.end(), page_.begin() + static_cast<std::ptrdiff_t>(e5_));
    e5_ += e.size();
    ++page_[401];
  }
  std::vector<uint8_t>& bytes() { return page_; }

 private:
  std::vector<uint8_t> page_;
  // Next free byte of section 3: 160 plus its 2 head bytes.
  size_t d3_ = 162;
  // Next free byte of section 5: 400 plus its 4 head bytes.
  size_t e5_ = 404;
};

// The buffer has at least 2 bytes so that both head bytes fit, while byte 0 keeps the length asked
// for, even a wrong one.
std::vector<uint8_t> Desc(uint8_t length, uint8_t type) {
  std::vector<uint8_t> d(std::max<size_t>(length, 2), 0);
  d[0] = length;
  d[1] = type;
  return d;
}

// Type comes first here, the reverse of Desc. Ent(0, 1) still gives two bytes, {0, 1}, so a length
// too short for its own head can be tested. Bytes of from2 beyond the length are dropped.
std::vector<uint8_t> Ent(uint8_t type, uint8_t length, std::vector<uint8_t> from2 = {}) {
  std::vector<uint8_t> e(std::max<size_t>(length, 2), 0);
  e[0] = type;
  e[1] = length;
  for (size_t i = 0; i < from2.size() && 2 + i < e.size(); ++i) e[2 + i] = from2[i];
  return e;
}

// The length must be at least 12, since bytes 10 and 11 are written unchecked.
std::vector<uint8_t> Timing(uint8_t length, uint8_t rows, uint8_t columns) {
  std::vector<uint8_t> e = Ent(5, length);
  e[10] = rows;
  e[11] = columns;
  return e;
}

// An empty message on a case that parses means the block's message must be empty; on a case that
// fails, the message is not compared.
struct ParseCase {
  const char* name;
  std::vector<std::vector<uint8_t>> section3;
  std::vector<std::vector<uint8_t>> section5;
  bool parses;
  std::string message;
};

TEST(PinfBlockTest, ParseChecksEveryLengthRule) {
  // Some accepted lengths depend on the entry's own bytes: the timing entry of 8 rows and 16
  // columns passes at 140 = 12 + 8 * 16 and fails at 139. In the out-of-order case the type-1
  // entry has length 3, which would be refused if it were checked, so a successful parse shows
  // that the walk stopped before it.
  const ParseCase cases[] = {
      {"no descriptors", {}, {}, true, ""},
      {"every length right",
       {Desc(18, 1), Desc(6, 2), Desc(10, 3), Desc(10, 4), Desc(10, 5), Desc(22, 6), Desc(14, 7),
        Desc(10, 8), Desc(28, 9), Desc(10, 10), Desc(12, 12)},
       {Ent(0, 30), Ent(1, 40), Ent(2, 2), Ent(3, 8, {2}), Ent(4, 166), Timing(140, 8, 16),
        Ent(6, 10, {2, 3}), Ent(7, 4), Ent(8, 3), Ent(9, 10), Ent(12, 9), Ent(128, 10)},
       true,
       ""},
      {"USB setting of 6", {Desc(6, 6)}, {}, true, ""},
      {"USB setting of 18", {Desc(18, 6)}, {}, true, ""},
      {"type-4 record of 36", {}, {Ent(4, 36)}, true, ""},
      {"entries out of order end the walk", {}, {Ent(4, 36), Ent(1, 3), Ent(200, 1)}, true, ""},
      {"type 1 of 17", {Desc(17, 1)}, {}, false, "FLASH_ORGANIZATION Format doesn't meet"},
      {"type 2 of 10", {Desc(10, 2)}, {}, false, "FIRMWARE_CONTROL Format doesn't meet"},
      {"type 3 of 6", {Desc(6, 3)}, {}, false, "GROUPA_ENTRY Format doesn't meet"},
      {"type 4 of 12", {Desc(12, 4)}, {}, false, "SCRAMBLE_SEEDS Format doesn't meet"},
      {"type 5 of 6", {Desc(6, 5)}, {}, false, "READ_RETRY_TABLE Format doesn't meet"},
      {"type 6 of 20", {Desc(20, 6)}, {}, false, "USB_SETTING_DESCRIPTOR Format doesn't meet"},
      {"type 7 of 10", {Desc(10, 7)}, {}, false, "PMLogin Key Descriptor Format doesn't meet"},
      {"type 8 of 14", {Desc(14, 8)}, {}, false, "Bad Column Descriptor Format doesn't meet"},
      {"type 9 of 14",
       {Desc(14, 9)},
       {},
       false,
       "SCSI INQUIRY DATA Descriptor Format doesn't meet"},
      {"type 10 of 12",
       {Desc(12, 10)},
       {},
       false,
       "CONTROLLER REGISTER SETTINGS DESCRIPTOR Format doesn't meet"},
      {"type 12 of 10",
       {Desc(10, 12)},
       {},
       false,
       "EXTENDED CONTROLLER REGISTER SETTINGS DESCRIPTOR Format doesn't meet"},
      {"SSD entry of 31", {}, {Ent(0, 31)}, false, "SSD_INFO_DATA_ENTRY Format doesn't meet"},
      {"NFTL entry of 39", {}, {Ent(1, 39)}, false, "NFTL_PARAMETER_INFO Format doesn't meet"},
      {"L2P entry of 9", {}, {Ent(2, 9, {2})}, false, "L2P_BLOCK_INFO Format doesn't meet"},
      {"IDBT entry of 2", {}, {Ent(3, 2)}, false, "IDBT_BLOCK_INFO Format doesn't meet"},
      {"type-4 record of 38", {}, {Ent(4, 38)}, false, "Project_Spec_Info Format doesn't meet"},
      {"timing of 139", {}, {Timing(139, 8, 16)}, false, "TIMING_CONTROL_INFO Format doesn't meet"},
      {"AC timing of 11", {}, {Ent(6, 11, {2, 3})}, false, "AC_TIMING_INFO Format doesn't meet"},
      {"IO driving of 5", {}, {Ent(7, 5)}, false, "FLASH_IO_DRIVING_INFO Format doesn't meet"},
      {"length 0", {}, {Ent(9, 0)}, false, ""},
      {"length 1", {}, {Ent(0, 1)}, false, "SSD_INFO_DATA_ENTRY Format doesn't meet"},
      {"unknown type is skipped",
       {},
       {Ent(8, 3), Ent(13, 6), Ent(128, 4)},
       true,
       "There are Format not Support!"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page and block for each case, so neither the write positions nor a message carries
    // over.
    HandPage page;
    for (const auto& d : c.section3) page.Descriptor(d);
    for (const auto& e : c.section5) page.Entry(e);
    CPinfBlock block;
    EXPECT_EQ(block.Parse(page.bytes().data(), 4096), c.parses);
    if (!c.message.empty()) {
      EXPECT_EQ(block.message(), c.message);
    }
    if (c.parses && c.message.empty()) {
      EXPECT_EQ(block.message(), "");
    }
  }
}

TEST(PinfBlockTest, KeepsFieldsAndTheTextsOfThePage) {
  HandPage page;
  page.bytes()[5] = 0x20;
  // Byte 29 directly follows text 0: 24, plus the length byte, plus 4 characters.
  std::memcpy(&page.bytes()[29], "TAG-BYTE", 8);
  std::vector<uint8_t> org = Desc(18, 1);
  org[2] = 0x02;
  org[17] = 0x38;
  page.Descriptor(org);
  std::vector<uint8_t> group = Desc(10, 3);
  // Bytes 8 and 9 are the big-endian group count, so 5 of the 7 bytes put at 2048 are expected
  // back: "ABCDE".
  group[9] = 5;
  page.Descriptor(group);
  std::memcpy(&page.bytes()[2048], "ABCDEFG", 7);
  page.Entry(Ent(9, 10, {0x12, 0x34, 0x00, 0x40, 0, 0x11}));
  page.Entry(Ent(128, 2));
  // The version and date are expected back without their dots, and the version without its
  // bracketed part: "1.2.3(x)" gives "123".
  std::memcpy(&page.bytes()[1056], "1.2.3(x)", 8);
  std::memcpy(&page.bytes()[1136], "2015.01.23", 10);
  std::memcpy(&page.bytes()[1024], "MODELNAME", 9);
  // Last byte of the second 256-byte page block; the first starts at 1024 and so begins with the
  // model text.
  page.bytes()[1280 + 255] = 0x5A;

  CPinfBlock block;
  ASSERT_TRUE(block.Parse(page.bytes().data(), 4096));
  EXPECT_EQ(block.text(0), "TEXT");
  EXPECT_EQ(std::string(block.tag().data(), 8), "TAG-BYTE");
  uint8_t o[18];
  block.GetFlashOrganization(o);
  EXPECT_EQ(o[0], 18);
  EXPECT_EQ(o[2], 0x02);
  EXPECT_EQ(o[17], 0x38);
  uint8_t e9[10];
  block.GetEntry9(e9);
  EXPECT_EQ(platform::GetBe16(e9 + 2), 0x1234);
  EXPECT_EQ(platform::GetBe16(e9 + 4), 0x0040);
  EXPECT_EQ(e9[7], 0x11);
  EXPECT_EQ(block.group_flag(), 1);
  EXPECT_EQ(std::string(block.group_pages().begin(), block.group_pages().end()), "ABCDE");
  EXPECT_EQ(std::string(block.page_texts().version.data()), "123");
  EXPECT_EQ(std::string(block.page_texts().date.data(), 8), "20150123");
  EXPECT_EQ(std::string(block.page_texts().model.data(), 9), "MODELNAME");
  EXPECT_EQ(block.page_text_flag(), 0);
  EXPECT_EQ(block.page_block(0)[0], 'M');
  EXPECT_EQ(block.page_block(1)[255], 0x5A);
  EXPECT_EQ(block.mode(), 2u);

  // A page shorter than 2048 bytes keeps the page texts zero.
  ASSERT_TRUE(block.Parse(page.bytes().data(), 1200));
  // The same block object held "123" from the parse before, so this also proves that a new parse
  // clears old texts.
  EXPECT_EQ(block.page_texts().version[0], 0);
  EXPECT_EQ(block.page_text_flag(), 1);
  // Without a type-1 descriptor the organisation stays zero and the page is valid.
  HandPage bare;
  ASSERT_TRUE(block.Parse(bare.bytes().data(), 4096));
  block.GetFlashOrganization(o);
  EXPECT_TRUE(std::all_of(o, o + 18, [](uint8_t b) { return b == 0; }));
  // The bytes after text 0 are zero on this page, yet the tag reads as eight spaces.
  EXPECT_EQ(std::string(block.tag().data(), 8), "        ");
}

TEST(PinfBlockTest, HostilePagesStayInsideImageAndFields) {
  // One byte overwritten after the page is built, so it can replace an offset, a count or a
  // length.
  struct Poke {
    size_t at;
    uint8_t value;
  };
  struct Hostile {
    const char* name;
    std::vector<Poke> pokes;
    bool parses;
  };
  // Offsets are split into high and low byte: {22, 0x0F}, {23, 0x00} moves section 5 to 3840, its
  // count to 3841 and its first entry to 3844. A length of 255 there ends at 4099, past 4096, and
  // must fail. With section 5 at 3584 the entry starts at 3588 and ends at 3843, so it parses.
  const Hostile cases[] = {
      {"text 0 at 65535", {{12, 0xFF}, {13, 0xFF}}, false},
      {"text 1 at 4096", {{14, 0x10}, {15, 0x00}}, false},
      {"text 0 of 31 at the last byte", {{12, 0x0F}, {13, 0xFF}, {4095, 31}}, false},
      {"text 0 of 255 keeps 31", {{24, 255}}, true},
      {"section 3 at 4095", {{18, 0x0F}, {19, 0xFF}}, false},
      {"section 4 at 4090", {{20, 0x0F}, {21, 0xFA}}, false},
      {"section 5 at 65535", {{22, 0xFF}, {23, 0xFF}}, false},
      {"section 5 counting 255 at the end", {{22, 0x0F}, {23, 0xF0}, {4081, 255}}, false},
      {"entry of 255 past the image",
       {{22, 0x0F}, {23, 0x00}, {3841, 1}, {3844, 9}, {3845, 255}},
       false},
      {"entry of 255 inside the image keeps 10 bytes",
       {{22, 0x0E}, {23, 0x00}, {3585, 1}, {3588, 9}, {3589, 255}},
       true},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    HandPage page;
    for (const Poke& poke : c.pokes) page.bytes()[poke.at] = poke.value;
    CPinfBlock block;
    EXPECT_EQ(block.Parse(page.bytes().data(), 4096), c.parses);
  }
  {
    // A group count of 65535 is cut to the image; a size of 5000 takes 4096 bytes.
    std::vector<uint8_t> big(5000, 0);
    HandPage page;
    std::vector<uint8_t> group = Desc(10, 3);
    group[8] = 0xFF;
    group[9] = 0xFF;
    page.Descriptor(group);
    std::copy(page.bytes().begin(), page.bytes().end(), big.begin());
    // Markers on both sides of the 4096 limit: the group starts at 2048, so the cut leaves 2048
    // bytes ending in 0x77, and 0x99 must not show up.
    big[4095] = 0x77;
    big[4096] = 0x99;
    CPinfBlock block;
    ASSERT_TRUE(block.Parse(big.data(), 5000));
    EXPECT_EQ(block.group_pages().size(), 2048u);
    EXPECT_EQ(block.group_pages().back(), 0x77);
    EXPECT_EQ(block.image()[4095], 0x77);
  }
  CPinfBlock block;
  EXPECT_FALSE(block.Parse(nullptr, 4096));
}

// The text must fit the field, as nothing here checks it; no terminating zero is copied, so the
// length byte alone marks the end.
void SetText(ZeText31* field, const char* text) {
  field->length = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(field->text, text, field->length);
}

TEST(PinfBlockTest, ReadsAPageOfTheDeviceLibrarysWriter) {
  ZeDeviceInfo info{};
  SetText(&info.first_text, "Kestrova");
  SetText(&info.product_text, "Sim Flash Disk");
  SetText(&info.serial_text, "SN20240506");
  std::vector<uint8_t> summary(40, 0);
  // Entry type 1 with length 40, the form Ent(1, 40) has above; LongEntry(1) must return it with
  // the length still in byte 1.
  summary[0] = 1;
  summary[1] = 40;
  const std::vector<uint8_t> location = {9, 10, 0, 0x01, 0x02, 0x00, 0x80, 0x10, 0, 0};
  ze::PinfInputs in;
  // Only the address of info is stored, so info must outlive the BuildPinfHeader call.
  in.info = &info;
  in.list_b.push_back({summary.data(), summary.size()});
  in.list_b.push_back({location.data(), location.size()});
  std::vector<uint8_t> page(4096, 0);
  std::string reason;
  ASSERT_TRUE(ze::BuildPinfHeader(in, page.data(), page.size(), &reason)) << reason;
  CPinfBlock block;
  ASSERT_TRUE(block.Parse(page.data(), 4096)) << block.message();
  EXPECT_EQ(block.text(0), "Kestrova");
  EXPECT_EQ(block.text(1), "Sim Flash Disk");
  uint8_t e9[10];
  block.GetEntry9(e9);
  EXPECT_TRUE(std::equal(location.begin(), location.end(), e9));
  EXPECT_EQ(block.LongEntry(1)[1], 40);
}

}  // namespace
}  // namespace station::ui
