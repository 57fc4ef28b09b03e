// The production records as bytes, and the checks and normalisation a run applies to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "records/mp_record_checks.h"
#include "ze_api.h"

namespace ze {
namespace {

// A record as the station hands it over: zeroed, with length and version set.
ZeMpParameters SoundParameters() {
  // Tests start from this record and change just the fields they are about, so a refusal or a
  // changed value can be traced to that field.
  ZeMpParameters p;
  std::memset(&p, 0, sizeof(p));
  p.length = ZE_MP_PARAMETERS_LENGTH;
  p.version = ZE_MP_PARAMETERS_VERSION;
  return p;
}

// Packed fields are read by value: a reference to one may be misaligned.
template <typename T>
T Value(T field) {
  return field;
}

// The pointer looks straight into the record, so the record must be a named object that outlives
// it, and later changes to the record show through it.
template <typename Record>
const uint8_t* BytesOf(const Record& record) {
  return reinterpret_cast<const uint8_t*>(&record);
}

// Clears the field first so that nothing of an earlier text is left behind. A text shorter than
// the field ends in a zero; one that fills it has no terminator, and a longer one is cut.
void SetAdvSetting(ZeMpParameters& p, const std::string& text) {
  std::memset(p.adv_setting, 0, sizeof(p.adv_setting));
  std::memcpy(p.adv_setting, text.data(), std::min(text.size(), sizeof(p.adv_setting)));
}

// Fixes the binary layout shared with the caller. Fields start at odd offsets (blocks_per_die at
// 43, page_size at 45), so a change of packing, order or width moves bytes and fails here.
TEST(MpRecordsTest, MultiByteFieldsLieLittleEndianAtTheirOffsets) {
  ZeMpParameters p = SoundParameters();
  // Each byte of the value differs, so a swapped order is visible: 0x1234 must lie as 0x34 at
  // offset 43 and 0x12 at 44.
  p.blocks_per_die = 0x1234;
  p.page_size = 0x4000;
  p.spare_size = 0x05E0;
  p.pages_per_block = 0x0102;
  p.mp_switch = 0xA1B2C3D4;
  p.die_interleave = 0x01020304;
  p.planes = 0x82;
  p.flash_id[0] = 'X';
  p.adv_setting[0] = '3';
  p.ac_timing[12] = 0x77;
  const uint8_t* b = BytesOf(p);
  struct {
    size_t offset;
    uint8_t value;
  } const expected[] = {
      {0, 0x84},  {1, 0x01},  {2, 24},    {4, 'X'},   {24, 0x82}, {43, 0x34}, {44, 0x12},
      {45, 0x00}, {46, 0x40}, {47, 0xE0}, {48, 0x05}, {49, 0x02}, {50, 0x01}, {67, 0xD4},
      {68, 0xC3}, {69, 0xB2}, {70, 0xA1}, {79, 0x04}, {82, 0x01}, {95, '3'},  {367, 0x77},
  };
  // Offsets 0 and 1 hold the length: 388 is 0x0184, hence 0x84 and then 0x01.
  for (const auto& e : expected) EXPECT_EQ(b[e.offset], e.value) << "byte " << e.offset;

  ZeDeviceInfo info;
  std::memset(&info, 0, sizeof(info));
  // Same check for the second record: 0x1075 lies as 0x75 at offset 4 and 0x10 at 5, and the
  // 32-bit switch runs from its low byte at 123 to its high byte at 126.
  info.identity_word[0] = 0x1075;
  info.serial_text.length = 3;
  info.firmware_name_length = 16;
  info.ecc_block_switch = 0x11223344;
  info.vendor_text[7] = 'Z';
  const uint8_t* d = BytesOf(info);
  EXPECT_EQ(d[4], 0x75);
  EXPECT_EQ(d[5], 0x10);
  EXPECT_EQ(d[74], 3);
  EXPECT_EQ(d[106], 16);
  EXPECT_EQ(d[123], 0x44);
  EXPECT_EQ(d[126], 0x11);
  EXPECT_EQ(d[139], 'Z');
}

TEST(MpRecordsTest, RecordChecksRefuseLengthVersionAndMissingRecords) {
  ZeDeviceInfo info{};
  ZeSortingOptions options{};
  // Each refused row departs from the sound one in a single respect, so the expected problem has
  // one possible cause. The sorting pair shows that the options record is demanded once the
  // sorting switch is on.
  struct Case {
    const char* name;
    uint16_t length;
    uint8_t version;
    uint32_t sorting_switch;
    bool with_options;
    bool with_info;
    MpRecordProblem expected;
  } const cases[] = {
      {"sound", 388, 24, 0, false, true, MpRecordProblem::kNone},
      {"length 387 with version 24", 387, 24, 0, false, true, MpRecordProblem::kWrongLength},
      {"length 388 with version 23", 388, 23, 0, false, true, MpRecordProblem::kWrongVersion},
      {"sorting without options", 388, 24, 1, false, true, MpRecordProblem::kNoSortingOptions},
      {"sorting with options", 388, 24, 1, true, true, MpRecordProblem::kNone},
      {"no device info", 388, 24, 0, false, false, MpRecordProblem::kNoDeviceInfo},
  };
  for (const Case& c : cases) {
    ZeMpParameters p = SoundParameters();
    p.length = c.length;
    p.version = c.version;
    p.sorting_switch = c.sorting_switch;
    p.sorting_options = c.with_options ? &options : nullptr;
    EXPECT_EQ(CheckMpRecords(&p, c.with_info ? &info : nullptr), c.expected) << c.name;
  }
  // Stands outside the table because the loop passes a record in each case.
  EXPECT_EQ(CheckMpRecords(nullptr, &info), MpRecordProblem::kNoParameters);
  EXPECT_STRNE(MpRecordProblemText(MpRecordProblem::kWrongLength),
               MpRecordProblemText(MpRecordProblem::kWrongVersion));
}

// Bit 7 of planes marks pseudo planes and clears force_one_plane, and the low nibble stays as the
// count: 0x82 gives 2. Any plane option here other than 1 then sets the force again. mode_bits
// ends as the opposite of the force, 1 when it is 0.
TEST(MpRecordsTest, PseudoPlanesAndForceOnePlaneFollowThePlaneOption) {
  struct Case {
    const char* name;
    uint8_t planes;
    uint32_t force_one_plane;
    uint8_t plane_option;
    bool pseudo;
    uint8_t planes_after;
    uint32_t force_after;
    uint8_t mode_bits_after;
  } const cases[] = {
      // Bit 7 clears force-1-plane; without plane option 1 it is set again.
      {"0x82, option 0", 0x82, 1, 0, true, 2, 1, 0},
      {"0x82, option 1 keeps two planes", 0x82, 1, 1, true, 2, 0, 1},
      {"2 planes, force on, option 1", 0x02, 1, 1, false, 2, 1, 0},
      {"2 planes, force off, option 1", 0x02, 0, 1, false, 2, 0, 1},
      {"high nibble dropped", 0x74, 0, 1, false, 4, 0, 1},
  };
  for (const Case& c : cases) {
    ZeMpParameters p = SoundParameters();
    ZeSortingOptions options{};
    options.plane_option = c.plane_option;
    // A stale pattern, so that the check on mode_bits shows the whole field replaced and not just
    // its lowest bit changed.
    options.mode_bits = 0x55;
    p.planes = c.planes;
    p.force_one_plane = c.force_one_plane;
    MpNormalisation n = NormaliseMpParameters(p, &options);
    EXPECT_EQ(n.pseudo_plane, c.pseudo) << c.name;
    EXPECT_EQ(p.planes, c.planes_after) << c.name;
    EXPECT_EQ(Value(p.force_one_plane), c.force_after) << c.name;
    EXPECT_EQ(options.mode_bits, c.mode_bits_after) << c.name;
  }
}

// one_plane_or_mlc becomes 1 for plain MLC (TLC type 0 without the OBP flag) or with plane option
// 1, otherwise 0. The page count changes for types 2 and 3 alone, and the result reports that it
// was forced.
TEST(MpRecordsTest, TlcTypesTwoAndThreeForce258PagesPerBlock) {
  struct Case {
    uint8_t tlc_type;
    uint8_t obp_flag;
    uint8_t plane_option;
    uint16_t pages_after;
    bool forced;
    uint32_t one_plane_or_mlc;
  } const cases[] = {
      {0, 0, 0, 256, false, 1},  // plain MLC
      {0, 1, 0, 256, false, 0},  // OBP flash
      {0, 1, 1, 256, false, 1},  // plane option 1 counts too
      {1, 0, 0, 256, false, 0}, {2, 0, 0, 258, true, 0}, {3, 0, 0, 258, true, 0},
  };
  for (const auto& c : cases) {
    ZeMpParameters p = SoundParameters();
    ZeSortingOptions options{};
    options.plane_option = c.plane_option;
    // 7 is neither possible result, so a run that left the field unwritten would fail in each row.
    options.one_plane_or_mlc = 7;
    p.tlc_type = c.tlc_type;
    p.obp_flag = c.obp_flag;
    p.pages_per_block = 256;
    MpNormalisation n = NormaliseMpParameters(p, &options);
    EXPECT_EQ(Value(p.pages_per_block), c.pages_after) << "TLC type " << int(c.tlc_type);
    EXPECT_EQ(n.pages_per_block_forced, c.forced) << "TLC type " << int(c.tlc_type);
    EXPECT_EQ(Value(options.one_plane_or_mlc), c.one_plane_or_mlc)
        << "TLC type " << int(c.tlc_type);
  }
}

// A null options pointer must not be followed. Bit 7 of 0x82 first clears the force, and the
// missing plane option sets it again, so it ends at 1. The 258 pages show that the TLC rule does
// not depend on the options.
TEST(MpRecordsTest, WithoutSortingOptionsTheRunForcesOnePlaneAndReadsNoRecord) {
  ZeMpParameters p = SoundParameters();
  p.planes = 0x82;
  p.tlc_type = 2;
  p.pages_per_block = 256;
  MpNormalisation n = NormaliseMpParameters(p, nullptr);
  EXPECT_TRUE(n.pseudo_plane);
  EXPECT_EQ(p.planes, 2);
  EXPECT_EQ(Value(p.force_one_plane), 1u);
  EXPECT_EQ(Value(p.pages_per_block), 258);
}

TEST(MpRecordsTest, AdvSettingsCountOnlyWithTheAccessNumber) {
  struct Case {
    const char* text;
    // A first number other than 3518 clears all five values, itself included; with 3518 the
    // numbers read before the scan stopped are kept and the rest stay 0.
    std::array<int32_t, 5> values;
    // Follows the fourth value, while force_ce_routing follows the fifth. The rows ending in 0,1
    // and 1,0 tell the two apart.
    bool supervisor;
    bool force_ce_routing;
  } const cases[] = {
      {"3518,0,0,1,1", {3518, 0, 0, 1, 1}, true, true},
      {"3517,4,5,1,1", {0, 0, 0, 0, 0}, false, false},
      {"3518,7,-8", {3518, 7, -8, 0, 0}, false, false},      // scanning stops where the text does
      {"3518, 9,10,0,1", {3518, 9, 10, 0, 1}, false, true},  // %d skips leading blanks
      {"3518 ,1,1,1,1", {3518, 0, 0, 0, 0}, false, false},   // the comma must follow at once
      {"3518,99999999999,0,1,0", {3518, 2147483647, 0, 1, 0}, true, false},
      {"", {0, 0, 0, 0, 0}, false, false},
      {"abc", {0, 0, 0, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    ZeMpParameters p = SoundParameters();
    SetAdvSetting(p, c.text);
    AdvSettings s = ParseAdvSettings(p);
    EXPECT_EQ(s.values, c.values) << c.text;
    EXPECT_EQ(s.supervisor_mode(), c.supervisor) << c.text;
    EXPECT_EQ(s.force_ce_routing(), c.force_ce_routing) << c.text;
  }
}

TEST(MpRecordsTest, TextFieldsWithoutTerminatorEndAtTheirField) {
  ZeMpParameters p = SoundParameters();
  std::memset(p.flash_id, 'F', sizeof(p.flash_id));
  p.flash_vendor = 'V';  // the byte after the field must not be read as text
  std::memset(p.adv_setting, '1', sizeof(p.adv_setting));
  // A digit right behind the text would be taken into the number or the string if a reader ran on
  // past the field.
  p.sorting_values[0] = '9';
  EXPECT_EQ(FlashIdText(p), std::string(16, 'F'));
  EXPECT_EQ(AdvSettingText(p), std::string(256, '1'));
  // A run of 256 digits is one saturated number and the scan ends at the field.
  EXPECT_EQ(ParseAdvSettings(p).values[0], 0);

  std::string full = "3518,1,2,0,0";
  // Padding with blanks to 256 leaves the field without a zero; the numbers in front must be read
  // the same as from a terminated text.
  full.resize(256, ' ');
  std::memcpy(p.adv_setting, full.data(), 256);
  EXPECT_EQ(ParseAdvSettings(p).values[2], 2);

  ZeDeviceInfo info{};
  info.product_text.length = 200;  // longer than the field: cut to its 31 characters
  std::memset(info.product_text.text, 'P', sizeof(info.product_text.text));
  // Where the stated length is shorter than the field, the length decides, as with "ABC" out of
  // eight letters below; where it is longer, as with 40 for a 16-byte name, the field's size does.
  info.serial_text.length = 4;
  std::memcpy(info.serial_text.text, "SN12", 4);
  info.firmware_name_length = 40;
  std::memset(info.firmware_name, 'N', sizeof(info.firmware_name));
  info.vendor_text_length = 3;
  std::memcpy(info.vendor_text, "ABCDEFGH", 8);
  EXPECT_EQ(DeviceInfoText(info.product_text), std::string(31, 'P'));
  EXPECT_EQ(DeviceInfoText(info.serial_text), "SN12");
  EXPECT_EQ(FirmwareNameText(info), std::string(16, 'N'));
  EXPECT_EQ(VendorText(info), "ABC");
}

}  // namespace
}  // namespace ze
