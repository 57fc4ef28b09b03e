// The system block page formats, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "pages/controller_descriptor.h"
#include "pages/firm_page.h"
#include "pages/linf_record.h"
#include "pages/pinf_page.h"
#include "pages/prog_descriptor.h"
#include "pages/table_pages.h"
#include "support/error_text.h"
#include "ze_api.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

// The terminating zero is left out of the result, and a zero inside the literal would end it
// early, so this suits only text without embedded zeros.
Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text));
}

// Adds in unsigned int and keeps the low 8 bits, so the result is the sum modulo 256. A region
// that includes its own checksum byte is valid when this gives 0.
uint8_t Sum(const uint8_t* bytes, size_t count) {
  return static_cast<uint8_t>(std::accumulate(bytes, bytes + count, 0u));
}

// No terminator is written and bytes after the text keep their old values, so the length byte is
// what marks the end of the text.
void SetText(ZeText31& field, const std::string& text) {
  field.length = static_cast<uint8_t>(text.size());
  std::memcpy(field.text, text.data(), std::min(text.size(), sizeof(field.text)));
}

TEST(LinfRecordTest, LaysOutLocatorScrambleAndModel) {
  const char model[] = "ZE270ABCDE";
  LinfInputs in;
  in.pages_per_block = 256;
  in.pinf_block = 5;
  in.pinf_page = 130;
  in.flash_class = 5;
  in.scramble_mode = 0x88;
  in.scramble_seed = 0x1234;
  in.model = reinterpret_cast<const uint8_t*>(model);
  // The minus 1 keeps the literal's terminating zero out of the model bytes.
  in.model_length = sizeof(model) - 1;
  in.first_id_byte = 0xA5;
  std::array<uint8_t, kLinfRecordSize> r{};
  ASSERT_TRUE(BuildLinfRecord(in, &r, nullptr));
  // The locator counts 64-page groups: block 5 has 256 / 64 = 4 groups per block, so page 130 is
  // in group 5 * 4 + 2 = 22 (0x16), at page 130 - 128 = 2 within it. Only the first seven model
  // characters fit. The last byte is the high half of the first id byte plus 55: 0xA + 55 = 65,
  // which is 'A'.
  const std::array<uint8_t, kLinfRecordSize> expected = {
      'L',  'I',  'N',  'F',  0,   0x00, 0x16, 0x00, 0x02, 0,   0xC0, 0xBF,
      0x88, 0x12, 0x34, 0x72, 'Z', 'E',  '2',  '7',  '0',  'A', 'B',  'A'};
  EXPECT_EQ(r, expected);
}

TEST(LinfRecordTest, CountsA192PageBlockAs256AndKeepsByte23BitExact) {
  LinfInputs in;
  in.pages_per_block = 192;
  in.pinf_block = 3;
  in.pinf_page = 70;
  in.flash_class = 4;
  const uint8_t model[] = {'A', 'B'};
  in.model = model;
  in.model_length = 2;
  in.first_id_byte = 0x30;
  std::array<uint8_t, kLinfRecordSize> r{};
  ASSERT_TRUE(BuildLinfRecord(in, &r, nullptr));
  EXPECT_EQ(r[5] << 8 | r[6], 4 * 3 + 1);  // 256 / 64 per block, not 192 / 64
  // Page 70 is 6 pages into its 64-page group, the remainder of the division that added 1 to the
  // group number above.
  EXPECT_EQ(r[7] << 8 | r[8], 6);
  EXPECT_EQ(r[10], 0x40);
  EXPECT_EQ((Sum(r.data(), 10) + r[11]) & 0xFF, 0);  // byte 10 is left out of the first checksum
  // The second checksum covers the first 16 bytes, including byte 10 and the first checksum at
  // byte 11, so it has to be computed after both are in place.
  EXPECT_EQ(Sum(r.data(), 16), 0);
  // A model shorter than seven characters is filled up with the character '0', not with zero
  // bytes.
  EXPECT_EQ(std::string(r.begin() + 16, r.end()), std::string("AB00000:"));  // 3 + 55 = ':'

  // With 512 / 64 = 8 groups per block, block 0x7FFF starts at group 262136, far above the 65535
  // that the two-byte field can hold.
  in.pinf_block = 0x7FFF;
  in.pages_per_block = 512;
  std::string reason;
  EXPECT_FALSE(BuildLinfRecord(in, &r, &reason));
  EXPECT_NE(reason.find("16 bits"), std::string::npos) << reason;
}

// Each test gets a fresh, valid set of inputs and changes only what it is about. The page is
// larger than the header and filled with 0xEE, so both stray writes and bytes left unwritten show
// up.
class PinfPageTest : public ::testing::Test {
 protected:
  PinfPageTest() {
    std::memset(&info_, 0, sizeof(info_));
    info_.identity_word[0] = 0x1234;
    info_.identity_word[1] = 0x5678;
    info_.identity_word[2] = 0x1075;
    SetText(info_.first_text, "ACME");
    info_.vendor_text_length = 3;
    // Eight bytes are stored but the length says 3. The x characters must not reach the page,
    // where the expected layout has spaces instead.
    std::memcpy(info_.vendor_text, "VNDxxxxx", 8);
    SetText(info_.product_text, "Stick");
    // The inputs hold a pointer to the fixture's own info_, so a test can change info_ after
    // construction and Build still sees the change.
    in_.info = &info_;
    for (size_t i = 0; i < in_.prog.size(); ++i) in_.prog[i] = static_cast<uint8_t>(0xA0 + i);
    page_.assign(600, 0xEE);
  }
  // The builder is told about kPinfHeaderSize bytes only, though the page holds 600. The 88 bytes
  // behind the header therefore act as a guard that ExpectGuardUntouched can check.
  bool Build(std::string* reason = nullptr) {
    return BuildPinfHeader(in_, page_.data(), kPinfHeaderSize, reason);
  }
  Bytes At(size_t offset, size_t count) const {
    return Bytes(page_.begin() + offset, page_.begin() + offset + count);
  }
  // Reads an offset slot from the page head, high byte first. The identity words in the same head
  // are stored low byte first, so they can't be read with this.
  uint16_t Slot(size_t offset) const {
    return static_cast<uint16_t>(page_[offset] << 8 | page_[offset + 1]);
  }
  void ExpectGuardUntouched() const {
    EXPECT_EQ(Bytes(page_.begin() + kPinfHeaderSize, page_.end()), Bytes(88, 0xEE));
  }

  ZeDeviceInfo info_;
  PinfInputs in_;
  Bytes page_;
};

TEST_F(PinfPageTest, EmptySerialAndNoWritersGiveTheBareLayout) {
  ASSERT_TRUE(Build());
  // After the three identity words come six offsets: first text 24, product text 37, serial 0
  // because there is none, list A 44, the prog bytes 46 and list B 86. Each follows from the size
  // of the items before it, so a longer text moves everything behind it.
  const Bytes head = {'P', 'I', 'N', 'F', 0x11, 0x7B, 0x34, 0x12, 0x78, 0x56, 0x75, 0x10,
                      0,   24,  0,   37,  0,    0,    0,    44,   0,    46,   0,    86};
  EXPECT_EQ(At(0, 24), head);
  // The literal is split because a hex escape takes every hex digit that follows, and the A and C
  // of ACME would be read as part of it. The vendor text always takes 8 bytes here, padded with
  // spaces: 24 + 1 + 4 + 8 = 37.
  EXPECT_EQ(At(24, 13), Text("\x04"
                             "ACMEVND     "));
  EXPECT_EQ(At(37, 7), (Bytes{5, 'S', 't', 'i', 'c', 'k', 0}));  // 43 pads to a multiple of 4
  // An empty list still has its head. List A's is a length byte that counts the head itself, then
  // the number of descriptors.
  EXPECT_EQ(At(44, 2), (Bytes{2, 0}));
  EXPECT_EQ(At(46, 40), Bytes(in_.prog.begin(), in_.prog.end()));
  // List B's head is four bytes: low length byte, descriptor count, high length byte and a zero.
  // The length includes the head, so an empty list has length 4.
  EXPECT_EQ(At(86, 4), (Bytes{4, 0, 0, 0}));
  // Zeros run from the end of list B at 90 up to byte 510. Byte 511 holds the checksum that brings
  // the sum of the whole header to 0.
  EXPECT_EQ(At(90, 421), Bytes(421, 0));
  EXPECT_EQ(Sum(page_.data(), kPinfHeaderSize), 0);
  ExpectGuardUntouched();
}

TEST_F(PinfPageTest, SerialAndDescriptorListsAreCopiedWithTheirHeads) {
  SetText(info_.serial_text, "SN1");
  const Bytes a = {10, 10, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes b1(15, 0x11), b2(289, 0x22);  // list B passes 255 bytes: its high length byte counts
  in_.list_a = {{a.data(), a.size()}};
  in_.list_b = {{b1.data(), b1.size()}, {b2.data(), b2.size()}};
  ASSERT_TRUE(Build());
  // With a serial present bit 0x04 is set; without one this byte is 0x7B.
  EXPECT_EQ(page_[5], 0x7F);
  EXPECT_EQ(Slot(16), 43);
  // The serial follows the product text directly at 43, with no padding between them. The fill to
  // a multiple of 4 comes after the last text, moving list A from 47 to 48.
  EXPECT_EQ(At(43, 5), (Bytes{3, 'S', 'N', '1', 0}));
  EXPECT_EQ(Slot(18), 48);
  EXPECT_EQ(At(48, 2), (Bytes{12, 1}));
  EXPECT_EQ(At(50, 10), a);
  EXPECT_EQ(Slot(20), 60);
  EXPECT_EQ(Slot(22), 100);
  EXPECT_EQ(At(100, 4), (Bytes{0x34, 2, 0x01, 0}));  // 4 + 15 + 289 = 0x134
  EXPECT_EQ(At(104, 15), b1);
  EXPECT_EQ(At(119, 289), b2);
  EXPECT_EQ(Sum(page_.data(), kPinfHeaderSize), 0);
  ExpectGuardUntouched();
}

TEST_F(PinfPageTest, AHeaderThatWouldPassTheChecksumByteIsRefused) {
  // Full texts: the items end at 170, leaving 341 bytes for list B before byte 511.
  SetText(info_.first_text, std::string(31, 'F'));
  SetText(info_.product_text, std::string(31, 'P'));
  SetText(info_.serial_text, std::string(31, 'S'));
  info_.vendor_text_length = 8;
  // 170 + 4 bytes of head + 337 = 511, so the last descriptor byte lands at 510, right before the
  // checksum. One byte more has to fail.
  Bytes fits(337, 0x33);
  in_.list_b = {{fits.data(), fits.size()}};
  ASSERT_TRUE(Build());
  EXPECT_EQ(Slot(22), 170);
  EXPECT_EQ(page_[510], 0x33);
  EXPECT_EQ(Sum(page_.data(), kPinfHeaderSize), 0);

  Bytes too_long(338, 0x33);
  in_.list_b = {{too_long.data(), too_long.size()}};
  page_.assign(600, 0xEE);
  std::string reason;
  EXPECT_FALSE(Build(&reason));
  EXPECT_NE(reason.find("descriptor list B"), std::string::npos) << reason;
  EXPECT_EQ(page_, Bytes(600, 0xEE));  // a refused header leaves the page as it was

  // List A's length is one byte.
  Bytes a(254, 0x44);
  // 2 bytes of head + 254 = 256, one more than a length byte can hold. List B is emptied so that
  // the refusal can come only from list A.
  in_.list_a = {{a.data(), a.size()}};
  in_.list_b.clear();
  EXPECT_FALSE(Build(&reason));
  EXPECT_NE(reason.find("list A"), std::string::npos) << reason;
  EXPECT_EQ(page_, Bytes(600, 0xEE));

  // Counts are one byte; a descriptor with a length has bytes.
  in_.list_a.clear();
  // Empty descriptors add nothing to the length, so the list would fit in the page and the count
  // alone causes the refusal.
  in_.list_b.assign(256, DescriptorView{});
  EXPECT_FALSE(Build(&reason));
  EXPECT_NE(reason.find("256 descriptors"), std::string::npos) << reason;
  in_.list_b = {DescriptorView{nullptr, 6}};
  EXPECT_FALSE(Build(&reason));
  EXPECT_EQ(page_, Bytes(600, 0xEE));
  EXPECT_STREQ(DescribeLibraryError(ZE_ERROR_PAGE_OVERFLOW).name, "ZE_ERROR_PAGE_OVERFLOW");
}

TEST(PinfExtraDataTest, HostBytesAreCopiedOnlyInsideThePageAndPastTheHeader) {
  Bytes page(4096, 0);
  Bytes data(1024, 0x5A);
  ZePinfExtraData extra{1024, 1024, data.data()};
  ASSERT_TRUE(ApplyPinfExtraData(&extra, page.data(), page.size(), nullptr));
  EXPECT_EQ(page[1023], 0);
  EXPECT_EQ(page[1024], 0x5A);
  EXPECT_EQ(page[2047], 0x5A);
  EXPECT_EQ(page[2048], 0);
  // No extra data is a valid request: the call succeeds and has nothing to copy.
  EXPECT_TRUE(ApplyPinfExtraData(nullptr, page.data(), page.size(), nullptr));

  // The first entry would end at 3500 + 1000 = 4500, past the 4096-byte page. The second starts at
  // 100, inside the header, where it would overwrite checksummed bytes.
  const ZePinfExtraData refused[] = {{3500, 1000, data.data()}, {100, 8, data.data()}};
  for (const ZePinfExtraData& r : refused) {
    Bytes untouched(4096, 0);
    std::string reason;
    EXPECT_FALSE(ApplyPinfExtraData(&r, untouched.data(), untouched.size(), &reason));
    EXPECT_EQ(untouched, Bytes(4096, 0)) << reason;
  }
}

// After eight head bytes come eight ranges, each a two-byte start sector and a two-byte byte
// length. A start is the previous one plus its length in sectors, rounded up to whole units. In
// the first case 0x1800 bytes are 12 sectors, which take 16 at unit 8, so 0x28 is followed by
// 0x38. At unit 4 they take exactly 12, giving 0x34. Kind 11 has fixed lengths, while the other
// kind repeats the firmware length in four ranges and leaves the rest zero.
TEST(ProgDescriptorTest, RangesOfEachKind) {
  struct Case {
    const char* name;
    ProgInputs in;
    Bytes expected;
  } const cases[] = {
      {"kind 11, unit 8",
       {ControllerKind::kZe170, 8, 0, false, 0, 16384},
       {'P',  'R',  'O',  'G',  0x20, 0,    8,    2,    0,    0x20, 0x10, 0,    0,    0x28,
        0x18, 0,    0,    0x38, 0x20, 0,    0,    0x48, 0x20, 0,    0,    0x58, 0x18, 0,
        0,    0x68, 0x18, 0,    0,    0x78, 0x18, 0,    0,    0x88, 0x18, 0}},
      {"kind 11, unit halved by byte 133",
       {ControllerKind::kZe170, 8, 1, true, 0, 16384},
       {'P',  'R',  'O',  'G',  0x20, 0,    8,    2,    0,    0x20, 0x10, 0,    0,    0x28,
        0x18, 0,    0,    0x34, 0x20, 0,    0,    0x44, 0x20, 0,    0,    0x54, 0x18, 0,
        0,    0x60, 0x18, 0,    0,    0x6C, 0x18, 0,    0,    0x78, 0x18, 0}},
      // 41000 bytes are 80 whole sectors; unit 12 halved to 6 rounds that to 84.
      {"other kind, force-1-plane off",
       {ControllerKind::kZe270, 12, 0, false, 41000, 8192},
       {'P',  'R',  'O', 'G', 0x20, 0,    4, 1,  0,    16,   0xA0, 0x28, 0, 100,
        0xA0, 0x28, 0,   184, 0xA0, 0x28, 1, 12, 0xA0, 0x28, 0,    0,    0, 0,
        0,    0,    0,   0,   0,    0,    0, 0,  0,    0,    0,    0}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kProgDescriptorSize> d{};
    ASSERT_TRUE(BuildProgDescriptor(c.in, &d, nullptr)) << c.name;
    EXPECT_EQ(Bytes(d.begin(), d.end()), c.expected) << c.name;
  }
}

TEST(ProgDescriptorTest, AZeroUnitOrAnOversizedRangeIsRefused) {
  const ProgInputs refused[] = {
      {ControllerKind::kZe270, 1, 0, false, 4096, 8192},  // unit 1 halved to 0
      {ControllerKind::kZe270, 0, 0, true, 4096, 8192},   // unit 0
      {ControllerKind::kZe170, 1, 1, false, 0, 8192},     // kind 11 halved to 0
      {ControllerKind::kZe270, 8, 0, true, 70000, 8192},  // length passes 16 bits
  };
  // Halving is an integer division, so a unit of 1 becomes 0 and nothing could be rounded to it.
  // The descriptor must stay all zero after a refusal, and a reason must be given.
  for (const ProgInputs& in : refused) {
    std::array<uint8_t, kProgDescriptorSize> d{};
    std::string reason;
    EXPECT_FALSE(BuildProgDescriptor(in, &d, &reason)) << int(in.unit) << " " << in.firmware_length;
    EXPECT_EQ(d, (std::array<uint8_t, kProgDescriptorSize>{})) << reason;
    EXPECT_FALSE(reason.empty());
  }
}

// The first number is divided by the planes, 32 / 2 = 16. The first switch skips that division,
// and the second halves the result once more.
TEST(FirmPageTest, SectorsPerUnitFollowPlanesAndSwitches) {
  EXPECT_EQ(FirmSectorsPerUnit(32, 2, false, false), 16);
  EXPECT_EQ(FirmSectorsPerUnit(32, 4, false, false), 8);
  EXPECT_EQ(FirmSectorsPerUnit(32, 2, true, false), 32);
  EXPECT_EQ(FirmSectorsPerUnit(32, 2, false, true), 8);
}

TEST(FirmPageTest, LaysOutTheProductionForm) {
  std::vector<uint16_t> list(64);
  // Each entry carries its own index in the low byte, so a value found in the page shows which
  // entry it came from.
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint16_t>(0x1000 + i);
  FirmInputs in;
  in.sectors_per_unit = 16;
  in.system_block = 0x0123;
  in.sector_mask = 0x003F;
  in.sectors_per_page = 8;
  in.system_page_list = list.data();
  in.system_page_count = list.size();
  Bytes page(512, 0xEE);
  ASSERT_TRUE(BuildFirmPage(in, page.data(), page.size(), nullptr));
  // Byte 9 is the end of the list, 28 + 2 * 32 = 92. The mask 0x003F has a run of six set bits,
  // stored doubled as 12 in byte 26.
  const Bytes head = {'F', 'I', 'R',  'M',  1, 0, 0,    0,    0,    92, 0,    1,    0x02, 0x00,
                      0,   32,  0x10, 0x01, 0, 0, 0x10, 0x14, 0x12, 0,  0x01, 0x23, 12,   16};
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 28), head);
  // The 32 entries copied are numbers 10 to 41 of the list.
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(page[28 + 2 * i] << 8 | page[29 + 2 * i], 0x1000 + 10 + int(i)) << i;
  }
  EXPECT_EQ(Bytes(page.begin() + 92, page.end()), Bytes(420, 0));

  in.sector_mask = 0x00FF;
  in.sectors_per_page = 4;  // the run of set bits is counted at most to the sectors of a page
  ASSERT_TRUE(BuildFirmPage(in, page.data(), page.size(), nullptr));
  // The mask now has eight set bits, but the run is cut to 4 sectors and doubled to 8.
  EXPECT_EQ(page[26], 8);

  // Entry 41 is the last one needed, so a list has to have at least 42 entries.
  in.system_page_count = 41;
  Bytes untouched(512, 0xEE);
  EXPECT_FALSE(BuildFirmPage(in, untouched.data(), untouched.size(), nullptr));
  EXPECT_EQ(untouched, Bytes(512, 0xEE));
}

TEST(BadColumnPageTest, NarrowAndWideForms) {
  BadColumnInputs in;
  in.kind = ControllerKind::kZe170;
  in.flash_vendor = 2;
  in.channels = 1;
  in.dies = 1;
  in.banks = 2;
  in.units.resize(2);
  in.units[0].lists = {{{0x0010, 0x0020}, {}, {0x0300}, {}}};
  in.units[1].lists = {{{}, {0x0001}, {}, {}}};
  Bytes page(64, 0xEE);
  ASSERT_TRUE(BuildBadColumnPage(in, page.data(), page.size(), nullptr));
  // From byte 12 there is one count per list, unit by unit, with zeros for empty lists. The column
  // values start at the fixed offset 44, packed in the same order and high byte first.
  Bytes expected = {'_', 'B', 'C', '_', 0x10, 1, 2, 4, 0, 8, 0, 44, 2, 0, 1, 0, 0, 1, 0, 0};
  expected.resize(64, 0);
  const Bytes data = {0x00, 0x10, 0x00, 0x20, 0x03, 0x00, 0x00, 0x01};
  std::copy(data.begin(), data.end(), expected.begin() + 44);
  EXPECT_EQ(page, expected);

  in.wide_count = true;
  ASSERT_TRUE(BuildBadColumnPage(in, page.data(), page.size(), nullptr));
  EXPECT_EQ(page[4], 0x90);
  // Wide counts take two bytes each, so the eight of them fill bytes 12 to 27. The data stays at
  // 44, and bit 0x80 of byte 4 marks the form.
  EXPECT_EQ(Bytes(page.begin() + 12, page.begin() + 28),
            (Bytes{0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(page.begin() + 44, page.begin() + 52), data);

  // The data ends at 44 + 8 = 52, so this page is one byte short.
  Bytes small(51, 0xEE);
  std::string reason;
  EXPECT_FALSE(BuildBadColumnPage(in, small.data(), small.size(), &reason));
  EXPECT_EQ(small, Bytes(51, 0xEE)) << reason;
  // One channel, one die and two banks call for two units, so a single one is refused.
  in.units.pop_back();
  EXPECT_FALSE(BuildBadColumnPage(in, page.data(), page.size(), &reason));
}

TEST(DowngradePageTest, LaysOutThe161Bytes) {
  std::array<uint8_t, kNftlStateSize> state{};
  // Each byte is its index modulo 256, so the copied runs can be recognised by their first values,
  // 135 and 227.
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  DowngradeInputs in;
  in.kind = ControllerKind::kZe270;
  in.nftl_state = &state;
  in.planes = 2;
  in.banks = 4;
  in.channels = 2;
  in.word_a = {0xAB, 0xCD};
  in.word_b = {0x01, 0x02};
  in.per_unit_values = {1, 2, 3, 4};
  in.tlc_type = 3;
  in.slc_tlc_planes_differ = true;
  in.page_mode = true;
  in.attribute_d = 0x5A;
  Bytes page(512, 0xEE);
  ASSERT_TRUE(BuildDowngradePage(in, page.data(), page.size(), nullptr));
  Bytes expected(512, 0);
  // The per-unit values are scaled by the number of units: 2 channels by 4 banks make 8, so 1, 2,
  // 3, 4 become 8, 16, 24, 32. With one channel the factor drops to 4.
  const Bytes head = {'_', 'W', 'K',  '_',  1,    0,    0,    0,    1, 0, 153, 1,  0, 6,  118, 2, 0,
                      0,   0,   0x01, 0x00, 0xAB, 0xCD, 0x01, 0x02, 0, 8, 0,   16, 0, 24, 0,   32};
  std::copy(head.begin(), head.end(), expected.begin());
  for (size_t i = 0; i < 80; ++i) expected[33 + i] = static_cast<uint8_t>(135 + i);
  for (size_t i = 0; i < 16; ++i) expected[113 + i] = static_cast<uint8_t>(227 + i);
  expected[145] = 1;
  expected[157] = 0x04;
  expected[158] = 0x03;
  expected[159] = 0x85;
  expected[160] = 0x5A;
  EXPECT_EQ(page, expected);

  in.kind = ControllerKind::kZe170;
  in.channels = 1;
  in.tlc_type = 2;
  in.slc_tlc_planes_differ = false;
  in.page_mode = false;
  ASSERT_TRUE(BuildDowngradePage(in, page.data(), page.size(), nullptr));
  EXPECT_EQ(page[19] << 8 | page[20], 256);  // four units: no division
  EXPECT_EQ(page[26], 4);
  EXPECT_EQ(page[157], 0);
  EXPECT_EQ(page[158], 0x01);
  EXPECT_EQ(page[159], 0x81);

  Bytes small(160, 0xEE);
  EXPECT_FALSE(BuildDowngradePage(in, small.data(), small.size(), nullptr));
  EXPECT_EQ(small, Bytes(160, 0xEE));
}

TEST(LbctPageTest, TakesTheTableOfTheBlockParity) {
  std::array<std::array<uint8_t, kLbctTableSize>, 2> tables{};
  for (size_t i = 0; i < kLbctTableSize; ++i) {
    tables[0][i] = static_cast<uint8_t>(i);
    tables[1][i] = static_cast<uint8_t>(0xFF - i);
  }
  // Block 7 is odd and selects the second table, whose bytes count down from 0xFF. Three entries
  // take two bytes each after the 10-byte head. Even block 8 below selects the first table.
  LbctInputs in{&tables, 7, 3};
  Bytes page(32, 0xEE);
  ASSERT_TRUE(BuildLbctPage(in, page.data(), page.size(), nullptr));
  Bytes expected = {'L', 'B', 'C', 'T', 0, 3, 0, 0, 0, 0, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA};
  expected.resize(32, 0);
  EXPECT_EQ(page, expected);
  in.block = 8;
  ASSERT_TRUE(BuildLbctPage(in, page.data(), page.size(), nullptr));
  EXPECT_EQ(page[10], 0x00);
  EXPECT_EQ(page[15], 0x05);

  // 10 + 2 * 513 = 1036 bytes would fit in the 4096-byte page, so this tests the limit on entries
  // and not the page size.
  in.entry_count = 513;
  Bytes big(4096, 0xEE);
  EXPECT_FALSE(BuildLbctPage(in, big.data(), big.size(), nullptr));
  in.entry_count = 12;  // 34 bytes into a 32-byte page
  EXPECT_FALSE(BuildLbctPage(in, page.data(), page.size(), nullptr));
}

TEST(ControllerDescriptorTest, GeometryCodes) {
  const struct {
    uint16_t pages;
    uint8_t code;
    uint8_t exponent;
  } pages[] = {{64, 0x50, 6},  {128, 0x90, 7}, {192, 0xD0, 8}, {256, 0x10, 8},
               {258, 0x10, 8}, {384, 0x10, 9}, {512, 0x10, 9}, {516, 0x10, 8}};
  for (const auto& p : pages) {
    uint8_t code = 0, exponent = 0;
    ASSERT_TRUE(PagesPerBlockCode(p.pages, &code)) << p.pages;
    ASSERT_TRUE(PagesPerBlockExponent(p.pages, &exponent)) << p.pages;
    EXPECT_EQ(code, p.code) << p.pages;
    EXPECT_EQ(exponent, p.exponent) << p.pages;
  }
  uint8_t code = 0;
  EXPECT_FALSE(PagesPerBlockCode(32, &code));
  EXPECT_FALSE(PagesPerBlockExponent(1024, &code));

  const struct {
    uint16_t size;
    uint8_t code;
  } sizes[] = {{512, 2}, {2048, 8}, {4096, 16}, {8192, 32}, {16384, 64}, {32768, 128}};
  for (const auto& s : sizes) {
    ASSERT_TRUE(PageSizeCode(s.size, &code)) << s.size;
    EXPECT_EQ(code, s.code) << s.size;
  }
  EXPECT_FALSE(PageSizeCode(1024, &code));

  const struct {
    uint16_t spare;
    // The limits are inclusive and double at each step, so each is tested together with the value
    // just above it.
    uint8_t code;
  } spares[] = {{448, 0},  {1024, 0}, {1025, 1}, {2048, 1}, {2049, 2},
                {4096, 2}, {4097, 3}, {8192, 3}, {8193, 4}, {16384, 4}};
  for (const auto& s : spares) {
    ASSERT_TRUE(SpareSizeCode(s.spare, &code)) << s.spare;
    EXPECT_EQ(code, s.code) << s.spare;
  }
  EXPECT_FALSE(SpareSizeCode(16385, &code));
}

TEST(ControllerDescriptorTest, BuildsTheEighteenBytes) {
  ZeMpParameters p;
  std::memset(&p, 0, sizeof(p));
  p.pages_per_block = 256;
  p.tlc_type = 2;
  p.page_size = 16384;
  p.spare_size = 0x07A0;
  p.flash_byte_26 = 2;
  p.flash_byte_27 = 3;
  p.flash_byte_28 = 2;
  p.flash_interface = 3;
  p.planes = 2;
  p.flash_vendor = 3;
  p.channels = 2;
  p.banks = 4;
  p.parameter_flag = 1;
  p.cache_program = 1;
  std::array<uint8_t, kControllerDescriptorSize> d{};
  ASSERT_TRUE(BuildControllerDescriptor(p, &d, nullptr));
  // Byte 0 is the descriptor's own length. Bytes 5 and 9 hold the page size code and the block
  // exponent, and the spare size closes the record, high byte first.
  EXPECT_EQ(Bytes(d.begin(), d.end()), (Bytes{18, 1, 0, 1, 0x11, 64, 0xA0, 0x23, 2, 8, 0x30, 0x42,
                                              0x07, 0xDE, 0x01, 0x02, 0x07, 0xA0}));

  // Fields not set again keep their earlier values. The 516 pages still give exponent 8, so byte 9
  // does not change.
  p.pages_per_block = 516;
  p.tlc_type = 0;
  p.spare_size = 640;
  p.flash_byte_26 = 1;
  p.flash_interface = 0;
  p.planes = 4;
  p.flash_vendor = 0;
  p.force_one_plane = 1;
  p.parameter_flag = 0;
  p.cache_program = 0;
  p.cache_read = 1;
  ASSERT_TRUE(BuildControllerDescriptor(p, &d, nullptr));
  EXPECT_EQ(Bytes(d.begin(), d.end()), (Bytes{18, 1, 0, 1, 0x10, 64, 0x80, 0x23, 1, 8, 0x70, 0x42,
                                              0x02, 0x28, 0x01, 0x00, 0x02, 0x80}));

  // Each case spoils one field of a fresh copy of the valid parameters, so the refusal can be
  // traced to that field. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct {
    const char* name;
    void (*spoil)(ZeMpParameters&);
  } const refused[] = {
      {"page size 1024", [](ZeMpParameters& q) { q.page_size = 1024; }},
      {"pages per block 100", [](ZeMpParameters& q) { q.pages_per_block = 100; }},
      {"vendor 6", [](ZeMpParameters& q) { q.flash_vendor = 6; }},
      {"spare 20000", [](ZeMpParameters& q) { q.spare_size = 20000; }},
  };
  for (const auto& r : refused) {
    ZeMpParameters q = p;
    r.spoil(q);
    std::string reason;
    EXPECT_FALSE(BuildControllerDescriptor(q, &d, &reason)) << r.name;
    EXPECT_FALSE(reason.empty()) << r.name;
  }
}

}  // namespace
}  // namespace ze
