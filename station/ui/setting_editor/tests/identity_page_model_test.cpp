/*
 * Checks how the identity page model turns a stored record into control values and back. Each test
 * fills a page from a record, may click a serial radio or overwrite a control, then applies the
 * page and looks at the record. An empty ApplyResult means the page was accepted and a filled one
 * carries the refusal message, so ASSERT_FALSE on Apply asserts success. The chosen serial type
 * decides both which fields are enabled and whether the start and end numbers are checked.
 */
#include "station/ui/setting_editor/identity_page_model.h"

#include <gtest/gtest.h>

#include "saved_keys.h"

namespace station::ui {
namespace {

using testing::ChangedKeys;

constexpr const char* kAddress = "00-11-22-33-44-55";

// One stored serial type with the radio and the enabling that Fill must derive from it. Types 1
// and 3 are left out because they have no radio.
struct SerialCase {
  int32_t sn_type;
  SerialRadio radio;
  IdentityEnables enables;  // user-defined SN, start/end, address shown
};

TEST(IdentityPageModel, EachSerialTypeChecksItsRadioAndEnablesItsFields) {
  const SerialCase cases[] = {
      {0, SerialRadio::kIncrease, {false, true, false}},
      {2, SerialRadio::kRandom, {false, false, false}},
      {4, SerialRadio::kFixed, {true, false, false}},
      {5, SerialRadio::kNoSn, {false, false, false}},
      {6, SerialRadio::kMacIncrease, {false, true, true}},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.sn_type);
    CProductionSetting record;
    record.SNType = c.sn_type;
    CIdentityPageModel page(kAddress);
    page.Fill(record);
    EXPECT_EQ(page.Controls().serial, c.radio);
    EXPECT_EQ(page.Enables().user_define_sn, c.enables.user_define_sn);
    EXPECT_EQ(page.Enables().sn_range, c.enables.sn_range);
    EXPECT_EQ(page.Enables().address_shown, c.enables.address_shown);
    EXPECT_EQ(page.Controls().station_address, kAddress);
    // The 99 proves that Apply writes the type from the checked radio: for the first case the
    // record goes 0, 99 and back to 0.
    record.SNType = 99;
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.SNType, c.sn_type);
  }
}

TEST(IdentityPageModel, SerialTypesWithoutRadioCheckNothingAndStayUnchanged) {
  for (int32_t sn_type : {1, 3}) {
    SCOPED_TRACE(sn_type);
    CIdentityPageModel page(kAddress);
    CProductionSetting fixed;
    fixed.SNType = 4;
    // The page is filled twice on purpose. Type 4 enables the user-defined field, and the later
    // fill with type 1 or 3 clears the radio but leaves that enabling as it was.
    page.Fill(fixed);  // enabling of "Fixed"
    CProductionSetting record;
    record.SNType = sn_type;
    page.Fill(record);
    EXPECT_EQ(page.Controls().serial, SerialRadio::kNone);
    EXPECT_TRUE(page.Enables().user_define_sn);
    EXPECT_FALSE(page.Enables().sn_range);
    // With no radio checked, Apply has no type to store and must keep the one in the record.
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.SNType, sn_type);
  }
}

TEST(IdentityPageModel, RadioClickChangesEnablingAndApplyStoresIt) {
  CProductionSetting record;
  record.SNType = 5;
  CIdentityPageModel page(kAddress);
  page.Fill(record);
  EXPECT_FALSE(page.Enables().address_shown);
  page.SelectSerial(SerialRadio::kMacIncrease);
  EXPECT_TRUE(page.Enables().address_shown);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.SNType, 6);
  EXPECT_EQ(record.MacMode, 1);
  EXPECT_EQ(record.MacText, kAddress);

  // Leaving the address-based type must also undo its mark: MacMode goes from 1 back to 0 on the
  // next Apply.
  page.SelectSerial(SerialRadio::kRandom);
  EXPECT_FALSE(page.Enables().address_shown);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.SNType, 2);
  EXPECT_EQ(record.MacMode, 0);
}

TEST(IdentityPageModel, UsbNumbersStoredUpperCase) {
  CProductionSetting record;
  CIdentityPageModel page(kAddress);
  page.Fill(record);
  page.Controls().vid = "abcd";
  page.Controls().pid = "ef01";
  page.Controls().manufacturer = "maker";
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.InitVID, "ABCD");
  EXPECT_EQ(record.InitPID, "EF01");
  EXPECT_EQ(record.Manufacturer, "maker");
}

// A control chosen by member pointer, a text it must refuse, and the field name the message must
// contain.
struct BadEntry {
  std::string IdentityControls::*field;
  const char* text;
  const char* field_name;
};

TEST(IdentityPageModel, BadEntriesAreRefusedNamingTheFieldAndChangeNothing) {
  const BadEntry cases[] = {
      {&IdentityControls::vid, "12345", "VID"},
      {&IdentityControls::vid, "G000", "VID"},
      {&IdentityControls::pid, "-1", "PID"},
      {&IdentityControls::pid, "1 2", "PID"},
      {&IdentityControls::bcd, "0x10", "BCD"},
      {&IdentityControls::sn_start, "12a", "SN (Start)"},
      {&IdentityControls::sn_end, "-5", "SN (End)"},
  };
  for (const BadEntry& c : cases) {
    SCOPED_TRACE(c.text);
    CProductionSetting record;
    record.InitVID = "1234";
    record.SNType = 2;
    CIdentityPageModel page(kAddress);
    page.Fill(record);
    // The record holds type 2, which does not check the range. The click on kIncrease brings the
    // two SN rows under the check, and a type stored despite the refusal would show as 2 -> 0.
    page.SelectSerial(SerialRadio::kIncrease);
    // A valid edit beside the bad one: if Apply stored fields before checking them all, this
    // change would reach the record.
    page.Controls().manufacturer = "changed";
    page.Controls().*c.field = c.text;
    const CProductionSetting before = record;
    const ApplyResult refusal = page.Apply(record);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->message.find(c.field_name), std::string::npos) << refusal->message;
    EXPECT_TRUE(ChangedKeys(before, record).empty());
  }
}

// A loaded file may hold anything in SN (Start) and SN (End): only a serial type that counts
// between them refuses what is not a number.
TEST(IdentityPageModel, TheSerialRangeIsCheckedOnlyWhereTheSerialTypeCountsThroughIt) {
  // Types 1 and 3 share the lack of a radio, yet only 3 is refused, so the loaded type itself
  // counts. A click overrides it: type 0 is refused as loaded but accepted after kNoSn.
  const struct {
    int32_t loaded_type;
    SerialRadio radio;  // kNone: the loaded type's own radio, or none for 1 and 3
    bool refused;
  } cases[] = {
      {5, SerialRadio::kNone, false},    {2, SerialRadio::kNone, false},
      {4, SerialRadio::kNone, false},    {1, SerialRadio::kNone, false},
      {0, SerialRadio::kNone, true},     {6, SerialRadio::kNone, true},
      {3, SerialRadio::kNone, true},     {0, SerialRadio::kNoSn, false},
      {0, SerialRadio::kRandom, false},  {0, SerialRadio::kFixed, false},
      {5, SerialRadio::kIncrease, true}, {5, SerialRadio::kMacIncrease, true},
  };
  for (const auto& c : cases) {
    for (auto field : {&CProductionSetting::SNStart, &CProductionSetting::SNEnd}) {
      SCOPED_TRACE(::testing::Message()
                   << "type " << c.loaded_type << ", radio " << static_cast<int>(c.radio) << ", "
                   << (field == &CProductionSetting::SNStart ? "start" : "end"));
      CProductionSetting record;
      record.SNType = c.loaded_type;
      record.SNStart = "100";
      record.SNEnd = "199";
      // One end of the range is spoiled at a time while the other stays numeric, so each end has
      // to be checked by itself.
      record.*field = "A100";
      CIdentityPageModel page(kAddress);
      page.Fill(record);
      if (c.radio != SerialRadio::kNone) page.SelectSerial(c.radio);
      page.Controls().manufacturer = "changed";
      const ApplyResult refusal = page.Apply(record);
      EXPECT_EQ(refusal.has_value(), c.refused);
      if (c.refused) {
        EXPECT_NE(refusal->message.find("holds more than digits"), std::string::npos);
        EXPECT_EQ(record.Manufacturer, "");
      } else {
        EXPECT_EQ(record.Manufacturer, "changed");
        // An unchecked range is neither cleared nor corrected on the way through the page.
        EXPECT_EQ(record.*field, "A100") << "kept as the file had it";
      }
    }
  }
}

}  // namespace
}  // namespace station::ui
