/*
 * Tests the parser of the PINF block from two sides. WriterPage has the device library build a
 * realistic page, which shows that writer and reader agree, while HandPage lays out a minimal page
 * byte by byte so that single lengths, types and offsets can be made wrong. The tests check the
 * decoded texts, words and records, the length rule of each entry type, and that offsets or
 * lengths leading outside the block make the parse fail.
 */
#include "viewer/pinf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/pinf_page.h"
#include "platform/byte_order.h"
#include "viewer/mp_record_reader.h"

namespace viewer {
namespace {

// Stores a length and the characters without a terminator, so the text must fit the field.
void SetText(ZeText31* field, const char* text) {
  field->length = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(field->text, text, field->length);
}

// A PINF page as the device library's writer lays it out, with list B in its settled form
// ({type, length} entries).
struct WriterPage {
  ZeDeviceInfo info{};
  std::vector<std::vector<uint8_t>> list_a;
  std::vector<std::vector<uint8_t>> list_b;
  std::vector<uint8_t> page = std::vector<uint8_t>(4096, 0);

  WriterPage() {
    SetText(&info.first_text, "Kestrova");
    SetText(&info.product_text, "Sim Flash Disk");
    SetText(&info.serial_text, "SN20240506");
    info.vendor_text_length = 3;
    std::memcpy(info.vendor_text, "KST", 3);
    list_a.push_back({10, 10, 0, 0, 0, 5, 0, 0, 0, 0});  // the register table's location
    std::vector<uint8_t> ecc(32, 0);
    // Byte 0 stays 0 and is the record's type; byte 1 repeats the vector's size, as in the other
    // list B records here.
    ecc[1] = 32;
    ecc[2] = 40;
    list_b.push_back(ecc);
    std::vector<uint8_t> summary(40, 0);
    summary[0] = 1;
    summary[1] = 40;
    list_b.push_back(summary);
    std::vector<uint8_t> routing(18, 0);
    routing[0] = 4;
    routing[1] = 18;
    list_b.push_back(routing);
    list_b.push_back({9, 10, 0, 0, 0, 7, 0, 0, 0x10, 0});
    list_b.push_back({12, 10, 0, 0, 0, 8, 0, 0, 0, 0});
  }
  // The inputs only point into info and the lists, so these must stay unchanged until the header
  // is built. Calling it again writes into the same page.
  bool Build() {
    ze::PinfInputs in;
    in.info = &info;
    for (const auto& d : list_a) in.list_a.push_back({d.data(), d.size()});
    for (const auto& d : list_b) in.list_b.push_back({d.data(), d.size()});
    // Each byte holds its own index, so a word read from the wrong place or in the wrong byte
    // order shows at once: word 9 covers bytes 36 to 39, 0x24252627.
    for (size_t i = 0; i < in.prog.size(); ++i) in.prog[i] = static_cast<uint8_t>(i);
    std::string reason;
    return ze::BuildPinfHeader(in, page.data(), page.size(), &reason);
  }
};

TEST(PinfReaderTest, ReadsAPageOfTheDeviceLibrarysWriter) {
  WriterPage w;
  ASSERT_TRUE(w.Build());
  CPinfReader reader;
  ASSERT_TRUE(reader.Parse(w.page.data(), 4096));
  EXPECT_TRUE(reader.parsed());
  EXPECT_EQ(reader.first_text().str(), "Kestrova");
  // The three letters come back padded with spaces to eight, and the length is given explicitly
  // instead of relying on a terminator.
  EXPECT_EQ(std::string(reader.eight_char_text().data(), 8), "KST     ");
  EXPECT_EQ(reader.second_text().str(), "Sim Flash Disk");
  EXPECT_EQ(reader.serial_text().str(), "SN20240506");
  EXPECT_EQ(reader.GetIdentityEntry()[0], 10) << "the identity entry starts at the length byte";
  EXPECT_EQ(reader.values()[0], 0x00010203u);
  EXPECT_EQ(reader.values()[9], 0x24252627u);
  std::vector<int> types;
  for (const PinfRecord& r : reader.records()) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<int>{0, 1, 4, 9})) << "type 12 is skipped";
  // This station's PINF carries no flash-organisation entry: the report shows the zero values.
  EXPECT_EQ(InterfaceModeOf(reader.GetFlashOrganisation()), "ASYNC");
  EXPECT_EQ(MemoryCellOf(reader.GetFlashOrganisation(), 111), "SLC");
  EXPECT_EQ(reader.GetFlashOrganisation()[pinf::kOrgBankChannel], 0);
  EXPECT_EQ(reader.GetFlashOrganisation()[pinf::kOrgPlanes], 0);

  // The same reader parses again, so the earlier serial number must not survive a page without
  // one.
  w.info.serial_text.length = 0;
  ASSERT_TRUE(w.Build());
  ASSERT_EQ(platform::GetBe16(w.page.data() + 16), 0) << "the writer leaves the slot empty";
  ASSERT_TRUE(reader.Parse(w.page.data(), 4096));
  EXPECT_EQ(reader.serial_text().str(), "");
}

// A hand-made page: head, texts at 24, list A at 64, values at 160, list B at 200.
class HandPage {
 public:
  // Slots 14 and 16 stay zero, so the second and third texts are absent; a page without any
  // entries or records must still parse.
  HandPage() : page_(4096, 0) {
    std::memcpy(page_.data(), "PINF", 4);
    page_[4] = 0x11;
    Slot(12, 24);
    page_[24] = 4;
    std::memcpy(&page_[25], "TEXT", 4);
    Slot(18, 64);
    // The length byte of list A counts its own two head bytes, so an empty list is 2 long and the
    // first entry lands at 66.
    page_[64] = 2;
    Slot(20, 160);
    Slot(22, 200);
  }
  void Slot(size_t slot, uint16_t offset) { platform::PutBe16(&page_[slot], offset); }
  // Entries of list A: {length, type, data}.
  void EntryA(std::vector<uint8_t> entry) {
    // The running length is also the place for the next entry. It is one byte, so the head and all
    // entries together may not exceed 255.
    const size_t at = 64 + page_[64];
    std::copy(entry.begin(), entry.end(), page_.begin() + at);
    page_[64] = static_cast<uint8_t>(page_[64] + entry.size());
    ++page_[65];
  }
  // Records of list B: {type, length, data}.
  void RecordB(std::vector<uint8_t> record) {
    // List B keeps only a record count, at 201; the reader gets from one record to the next by the
    // length in each record.
    std::copy(record.begin(), record.end(), page_.begin() + b_at_);
    b_at_ += record.size();
    ++page_[201];
  }
  std::vector<uint8_t>& bytes() { return page_; }

 private:
  std::vector<uint8_t> page_;
  // The first record follows a four-byte head at 200.
  size_t b_at_ = 204;
};

// Leaves out what does not fit: Entry(1, 2) is a lone length byte without its type, for the case
// of an entry shorter than its head.
std::vector<uint8_t> Entry(uint8_t length, uint8_t type) {
  std::vector<uint8_t> e(length, 0);
  if (length > 0) e[0] = length;
  if (length > 1) e[1] = type;
  return e;
}

// Type comes before length here, the reverse of Entry. The length must be at least 2; head bytes
// go in from byte 2 and are cut at the record's end.
std::vector<uint8_t> Record(uint8_t type, uint8_t length, std::vector<uint8_t> head = {}) {
  std::vector<uint8_t> r(length, 0);
  r[0] = type;
  r[1] = length;
  for (size_t i = 0; i < head.size() && 2 + i < r.size(); ++i) r[2 + i] = head[i];
  return r;
}

struct ParseCase {
  const char* name;
  std::vector<std::vector<uint8_t>> list_a;
  std::vector<std::vector<uint8_t>> list_b;
  bool parses;
};

TEST(PinfReaderTest, TypedEntriesKeepTheirLengthRules) {
  // The length of this type depends on the two counts set below. The 139-byte case leaves both at
  // zero, so its length fits no better.
  std::vector<uint8_t> timing = Record(5, 140);
  timing[10] = 8;
  timing[11] = 16;  // 8 x 16 + 12 = 140
  // Apart from the first two and the last, each case breaks one rule. In the last, type 1 after
  // type 4 ends the list, so neither its wrong length of 3 nor the unknown type 13 behind it
  // matters.
  const ParseCase cases[] = {
      {"no entries", {}, {}, true},
      {"every fixed length right",
       {Entry(18, 1), Entry(6, 2), Entry(10, 3), Entry(10, 4), Entry(10, 5), Entry(22, 6),
        Entry(14, 7), Entry(10, 8), Entry(28, 9), Entry(10, 10)},
       {Record(0, 30), Record(1, 38), Record(2, 2), Record(3, 8, {2}), Record(4, 166), timing,
        Record(6, 10, {2, 3}), Record(7, 4, {0, 0}), Record(8, 3), Record(11, 2), Record(12, 9),
        Record(128, 10)},
       true},
      {"type 1 of 17", {Entry(17, 1)}, {}, false},
      {"type 2 of 10", {Entry(10, 2)}, {}, false},
      {"type 3 of 6", {Entry(6, 3)}, {}, false},
      {"type 4 of 12", {Entry(12, 4)}, {}, false},
      {"type 5 of 6", {Entry(6, 5)}, {}, false},
      {"type 6 of 20", {Entry(20, 6)}, {}, false},
      {"type 7 of 10", {Entry(10, 7)}, {}, false},
      {"type 8 of 14", {Entry(14, 8)}, {}, false},
      {"type 9 of 14", {Entry(14, 9)}, {}, false},
      {"an entry shorter than its head", {Entry(1, 2)}, {}, false},
      {"NFTL record of 39", {}, {Record(1, 39)}, false},
      {"count table 2 of 9", {}, {Record(2, 9, {2})}, false},
      {"count table 3 of 2", {}, {Record(3, 2)}, false},
      {"timing of 139", {}, {Record(5, 139)}, false},
      {"table 6 of 11", {}, {Record(6, 11, {2, 3})}, false},
      {"unknown type 13", {}, {Record(13, 4)}, false},
      {"unknown type 127", {}, {Record(127, 4)}, false},
      {"types dropping back end the list", {}, {Record(4, 12), Record(1, 3), Record(13, 2)}, true},
  };
  for (const ParseCase& c : cases) {
    HandPage page;
    for (const auto& e : c.list_a) page.EntryA(e);
    for (const auto& r : c.list_b) page.RecordB(r);
    CPinfReader reader;
    EXPECT_EQ(reader.Parse(page.bytes().data(), 4096), c.parses) << c.name;
  }
}

TEST(PinfReaderTest, KeepsTheOrganisationEntryAndTheDataArea) {
  HandPage page;
  std::vector<uint8_t> org = Entry(18, 1);
  org[2] = 0x02 | 0x10;  // synchronous, TLC
  org[8] = 2;
  // Interface kind 32 together with the synchronous flag gives ONFI.
  org[10] = 32;
  // Low half channel 1, high half bank 2.
  org[11] = 0x21;
  page.EntryA(org);
  std::vector<uint8_t> group = Entry(10, 3);
  // The last two bytes of this entry are the data area's length, high byte first.
  group[9] = 5;  // five bytes from block byte 2048
  page.EntryA(group);
  std::memcpy(&page.bytes()[2048], "ABCDE", 5);
  page.RecordB(Record(4, 12));
  CPinfReader reader;
  ASSERT_TRUE(reader.Parse(page.bytes().data(), 4096));
  const auto& o = reader.GetFlashOrganisation();
  EXPECT_EQ(InterfaceModeOf(o), "ONFI");
  EXPECT_EQ(MemoryCellOf(o, 111), "TLC");
  EXPECT_EQ(o[pinf::kOrgBankChannel] & 0x0F, 1);
  EXPECT_EQ(o[pinf::kOrgBankChannel] >> 4, 2);
  EXPECT_EQ(std::string(reader.data_area().begin(), reader.data_area().end()), "ABCDE");
  ASSERT_EQ(reader.records().size(), 1u);
  EXPECT_EQ(reader.records()[0].bytes.size(), 12u);
  EXPECT_EQ(reader.entry(3).size(), 10u);

  // In a 2048-byte block the data area lies past the block.
  EXPECT_FALSE(reader.Parse(page.bytes().data(), 2048));
  EXPECT_FALSE(reader.parsed());
}

TEST(PinfReaderTest, HostileOffsetsAndLengthsReadNothingPastTheBlock) {
  struct Poke {
    size_t at;
    uint8_t value;
  };
  struct Hostile {
    const char* name;
    std::vector<Poke> pokes;
    bool parses;
  };
  // Slot offsets are poked as two bytes, high byte first: 0x0F, 0xFF is 4095. A text there has
  // only its length byte inside the block, so an empty one passes and one of 31 fails. The list at
  // 4000 would end at 4255, and the ten words at 4090 would end at 4130.
  const Hostile cases[] = {
      {"first text at 65535", {{12, 0xFF}, {13, 0xFF}}, false},
      {"first text at the last byte, length 31", {{12, 0x0F}, {13, 0xFF}, {4095, 31}}, false},
      {"second text at 4096", {{14, 0x10}, {15, 0x00}}, false},
      {"third text at 4095, empty", {{16, 0x0F}, {17, 0xFF}}, true},
      {"text length 255 is cut to 31", {{24, 255}}, true},
      {"eight-character text past the block",
       {{5, 0x20}, {12, 0x0F}, {13, 0xF0}, {4080, 8}},
       false},
      {"list A at 65535", {{18, 0xFF}, {19, 0xFF}}, false},
      {"list A of 255 bytes at 4000", {{18, 0x0F}, {19, 0xA0}, {4000, 255}, {4001, 1}}, false},
      {"values at 4090", {{20, 0x0F}, {21, 0xFA}}, false},
      {"list B at 65535", {{22, 0xFF}, {23, 0xFF}}, false},
      {"list B counting 255 records at the block's end",
       {{22, 0x0F}, {23, 0xF0}, {4081, 255}, {4084, 4}, {4085, 12}},
       false},
  };
  for (const Hostile& c : cases) {
    HandPage page;
    // Gives each page a valid record first, so that it would parse without the pokes.
    page.RecordB(Record(4, 12));
    for (const Poke& poke : c.pokes) page.bytes()[poke.at] = poke.value;
    CPinfReader reader;
    EXPECT_EQ(reader.Parse(page.bytes().data(), 4096), c.parses) << c.name;
  }
  {
    HandPage page;
    page.bytes()[24] = 255;
    CPinfReader reader;
    ASSERT_TRUE(reader.Parse(page.bytes().data(), 4096));
    // The table only shows that such a page parses; this shows that the stored length is cut as
    // well.
    EXPECT_EQ(reader.first_text().length, 31);
  }
  HandPage page;
  std::vector<uint8_t> group = Entry(10, 3);
  // Both length bytes at 0xFF ask for 65535 bytes from 2048, far more than the block holds.
  group[8] = 0xFF;
  group[9] = 0xFF;
  page.EntryA(group);
  CPinfReader reader;
  EXPECT_FALSE(reader.Parse(page.bytes().data(), 4096)) << "a data area of 65535 bytes";
  EXPECT_FALSE(reader.Parse(page.bytes().data(), 1024)) << "a block of another length";
  EXPECT_FALSE(reader.Parse(nullptr, 4096));
}

}  // namespace
}  // namespace viewer
