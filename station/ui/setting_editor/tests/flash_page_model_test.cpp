/*
 * Tests the flash page model: how a stored record becomes list selections, texts and enable flags,
 * and what Apply writes back. The usual path is to set fields, construct a page with a fake part
 * lister, call Fill, change controls or fire a change handler, and then Apply. Apply returns an
 * optional refusal, so a false result means that it was accepted. The refusal tests also compare
 * the record before and after, as a refused Apply must change nothing.
 */
#include "station/ui/setting_editor/flash_page_model.h"

#include <gtest/gtest.h>

#include "page_records.h"
#include "saved_keys.h"

namespace station::ui {
namespace {

using testing::ChangedKeys;
using testing::FakeParts;

const CStringTable kEnglish(UiLanguage::kEnglish);

std::string SelectedText(const DropList& list) {
  if (list.selection < 0) return "<none>";
  return list.items[static_cast<size_t>(list.selection)].text;
}

struct SortingModeCase {
  int level;
  int32_t stored;
  const char* shown;
  int32_t saved;
};

// Showing and saving are not exact inverses: 0x12 selects "Normal Scan", whose item data is 0x11,
// so Apply changes the record to 0x11 without any edit.
TEST(FlashPageModel, SortingModeShownByItsScanTypeAndSavedWithItsItemData) {
  const SortingModeCase cases[] = {
      {1, 0x12, "Normal Scan", 0x11},
      {1, 0x02, "Half Scan", 0x02},
      {1, 0x20, "Page", 0x20},
      {1, 0x32, "Sector", 0x32},
      {2, 0x43, "Sector(Debug)", 0x43},
      {1, 0x43, "<none>", 0x43},  // no debug item below level 2: left as it was
  };
  for (const SortingModeCase& c : cases) {
    SCOPED_TRACE(c.stored);
    CProductionSetting record;
    record.SortingMode = c.stored;
    CFlashPageModel page(kEnglish, c.level, 0, FakeParts());
    page.Fill(record);
    EXPECT_EQ(SelectedText(page.Controls().sorting_mode), c.shown);
    ASSERT_FALSE(page.Apply(record));
    // With nothing selected, as in the last row, Apply has no item data to write and must keep
    // 0x43.
    EXPECT_EQ(record.SortingMode, c.saved);
  }
}

struct EccCase {
  int32_t real_ecc;
  int32_t threshold;
  size_t items;
  const char* shown;
  int32_t saved;
};

// With real ECC the list has 70 items and a stored 10 shows "10". Without it there are nine items,
// "1" to "9", and the field holds the position, so a stored 8 shows "9".
TEST(FlashPageModel, EccThresholdByRealEcc) {
  const EccCase cases[] = {
      {1, 10, 70, "10", 10},
      {0, 3, 9, "4", 3},  // the index is stored, not the number shown
      {0, 0, 9, "1", 0},
      {0, 8, 9, "9", 8},
  };
  for (const EccCase& c : cases) {
    SCOPED_TRACE(c.threshold);
    CProductionSetting record;
    record.LowLevelFormat = 1;
    record.ECCThreshold = c.threshold;
    CFlashPageModel page(kEnglish, 1, c.real_ecc, FakeParts());
    page.Fill(record);
    EXPECT_EQ(page.Controls().ecc.items.size(), c.items);
    EXPECT_EQ(SelectedText(page.Controls().ecc), c.shown);
    // The -7 overwrites the value Fill read, so the saved number can only come from the selection
    // in the page.
    record.ECCThreshold = -7;
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.ECCThreshold, c.saved);
  }
}

struct ScanSwitchCase {
  int32_t real_ecc;
  int32_t threshold;
  int32_t tuning;
  const char* ecc_shown;
  const char* tuning_shown;
};

// Traces a switch to low-level scan and back. In range, the stored numbers are kept: without real
// ECC, threshold 5 shows "6" and tuning 2 shows "C".
TEST(FlashPageModel, SwitchToLowLevelPicksEccAndTuningInRange) {
  const ScanSwitchCase cases[] = {
      {0, 12, 7, "4", "A"},  // outside 0..8: item 3; tuning outside 0..4: 0
      {0, -1, -2, "4", "A"},
      {0, 5, 2, "6", "C"},
      {1, 10, 4, "10", "E"},
  };
  for (const ScanSwitchCase& c : cases) {
    SCOPED_TRACE(c.threshold);
    CProductionSetting record;
    record.ECCThreshold = c.threshold;
    record.ECCTuning = c.tuning;
    // The two levels differ on purpose: 3 shows as "Clean+New" in the high-level list and 2 as
    // "Low level3" in the low-level one, so reading the wrong field would show.
    record.SortingLevel = 2;
    record.FormatLevel = 3;
    CFlashPageModel page(kEnglish, 1, c.real_ecc, FakeParts());
    page.Fill(record);
    EXPECT_FALSE(page.Enables().ecc);
    EXPECT_EQ(SelectedText(page.Controls().sorting_level), "Clean+New");
    page.OnScanTypeChanged(1, record);
    EXPECT_TRUE(page.Enables().ecc);
    EXPECT_TRUE(page.Enables().ecc_tuning);
    EXPECT_EQ(SelectedText(page.Controls().ecc), c.ecc_shown);
    EXPECT_EQ(SelectedText(page.Controls().ecc_tuning), c.tuning_shown);
    ASSERT_EQ(page.Controls().sorting_level.items.size(), 5u);
    EXPECT_EQ(page.Controls().sorting_level.items[4].text, "Low level5");
    EXPECT_EQ(SelectedText(page.Controls().sorting_level), "Low level3");
    // Going back must refill the list with the high-level texts and select from FormatLevel again,
    // not carry over the low-level position.
    page.OnScanTypeChanged(0, record);
    EXPECT_FALSE(page.Enables().ecc);
    EXPECT_EQ(SelectedText(page.Controls().sorting_level), "Clean+New");
  }
}

// One list serves two fields. Apply writes FormatLevel in high-level scan and SortingLevel in
// low-level scan, and the field of the other scan type keeps its value.
TEST(FlashPageModel, SortingLevelGoesToTheFieldOfTheScanType) {
  CProductionSetting record;
  CFlashPageModel page(kEnglish, 1, 0, FakeParts());
  page.Fill(record);
  page.Controls().sorting_level.selection = 2;
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.FormatLevel, 2);
  EXPECT_EQ(record.SortingLevel, 0);
  page.OnScanTypeChanged(1, record);
  page.Controls().sorting_level.selection = 4;
  // Level position 4 is refused together with mode position 1, so another mode is picked before
  // applying.
  page.Controls().sorting_mode.selection = 2;
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.LowLevelFormat, 1);
  EXPECT_EQ(record.SortingLevel, 4);
  EXPECT_EQ(record.FormatLevel, 2);
}

TEST(FlashPageModel, BlockSortingLevelsRefuseNormalScan) {
  // The level and mode here are list positions, not stored values. Positions 3 and 4 clash with
  // mode position 1, while position 2 does not.
  struct Case {
    int32_t low_level;
    int level;
    int mode;
    bool refused;
  };
  const Case cases[] = {
      {1, 3, 1, true},  {1, 4, 1, true},  {0, 3, 1, true},  // high-level "Clean+New" too
      {1, 2, 1, false}, {1, 4, 0, false}, {1, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low_level << c.level << c.mode);
    CProductionSetting record;
    record.LowLevelFormat = c.low_level;
    CFlashPageModel page(kEnglish, 1, 0, FakeParts());
    page.Fill(record);
    page.Controls().sorting_level.selection = c.level;
    page.Controls().sorting_mode.selection = c.mode;
    // This unrelated edit shows whether Apply is all or nothing: it must reach the record when
    // accepted and stay out of it when refused.
    page.Controls().timing_mode.selection = 5;
    const CProductionSetting before = record;
    const ApplyResult refusal = page.Apply(record);
    ASSERT_EQ(refusal.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(refusal->message, "sorting level 5 can't use block sorting mode!");
      EXPECT_EQ(refusal->caption, "Error");
      EXPECT_TRUE(ChangedKeys(before, record).empty());
    } else {
      EXPECT_EQ(record.timingMode, 5);
    }
  }
}

// A megabyte is 2048 sectors of 512 bytes, so 1920 MB is stored as 3932160.
TEST(FlashPageModel, FixedCapacityShownInMegabytesAndStoredInSectors) {
  struct Case {
    int32_t sectors;
    const char* shown;
  };
  // The middle value is -2048 when read as signed. Read as unsigned it is 4294965248, which
  // divided by 2048 gives 2097151, the largest size the field can hold.
  const Case cases[] = {
      {1920 * 2048, "1920"},
      {static_cast<int32_t>(0xFFFFF800u), "2097151"},  // past 2^31 sectors: read unsigned
      {0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    CProductionSetting record;
    record.CapacityFixSize = c.sectors;
    CFlashPageModel page(kEnglish, 1, 0, FakeParts());
    page.Fill(record);
    EXPECT_EQ(page.Controls().fix_size_mb, c.shown);
    // Replacing the stored size with 1 proves that Apply computes the sectors from the text.
    record.CapacityFixSize = 1;
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.CapacityFixSize, c.sectors);
  }
}

TEST(FlashPageModel, BadFixedCapacityRefusedNamingTheField) {
  const struct {
    const char* text;
    // The limit follows from the field: 2097152 MB would be 2^32 sectors, one more than 32 bits
    // can hold. The eleven-digit entry must get the range message too, although it does not fit 32
    // bits even as megabytes.
    const char* reason;
  } cases[] = {{"abc", "is not a number"},        {"-1", "cannot be negative"},
               {"2097152", "at most 2097151 MB"}, {"", "enter a number"},
               {"99999999999", "at most"},        {"12MB", "is not a number"},
               {"1-2", "is not a number"}};
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    CProductionSetting record;
    record.CapacityFixSize = 64 * 2048;
    record.timingMode = 1;
    CFlashPageModel page(kEnglish, 1, 0, FakeParts());
    page.Fill(record);
    page.Controls().timing_mode.selection = 7;
    page.Controls().fix_size_mb = text;
    const CProductionSetting before = record;
    const ApplyResult refusal = page.Apply(record);
    ASSERT_TRUE(refusal);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the field's name.
    EXPECT_EQ(refusal->message.rfind("Fix Capacity (MB): ", 0), 0u) << refusal->message;
    EXPECT_NE(refusal->message.find(reason), std::string::npos) << refusal->message;
    EXPECT_TRUE(ChangedKeys(before, record).empty());
  }
}

// Part numbers may contain dashes themselves, so only the last one separates the ID. Without a
// dash the whole item is the part and the ID is empty.
TEST(FlashPageModel, PartItemSplitAtItsLastDash) {
  struct Case {
    const char* item;
    const char* part;
    const char* id;
  };
  const Case cases[] = {
      {"AB-CD-98DE", "AB-CD", "98DE"}, {"EF12-2C88", "EF12", "2C88"}, {"NODASH", "NODASH", ""}};
  for (const Case& c : cases) {
    std::string part, id;
    SplitPartItem(c.item, part, id);
    EXPECT_EQ(part, c.part);
    EXPECT_EQ(id, c.id);
  }
}

TEST(FlashPageModel, ChosenPartIsStoredAndShownAgain) {
  CProductionSetting record;
  record.ForceID = 1;
  CFlashPageModel page(kEnglish, 1, 0, FakeParts());
  page.Fill(record);
  EXPECT_TRUE(page.Enables().part);
  // Choosing a vendor refills the part list, so it has to come before the part is picked by
  // position.
  page.OnVendorChanged(1);  // "Micron"
  ASSERT_EQ(page.Controls().part.items.size(), 2u);
  page.OnPartChanged(0);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.forcedFlashVendor, "Micron");
  EXPECT_EQ(record.forcedFlashPartNumber, "AB-CD");
  EXPECT_EQ(record.forcedFlashID, "98DE");

  // A second page knows the choice only through the record, so it has to join part number and ID
  // again to find "AB-CD-98DE" in the list.
  CFlashPageModel again(kEnglish, 1, 0, FakeParts());
  again.Fill(record);
  EXPECT_EQ(SelectedText(again.Controls().vendor), "Micron");
  EXPECT_EQ(SelectedText(again.Controls().part), "AB-CD-98DE");
}

TEST(FlashPageModel, DatabaseListsTheVendorsParts) {
  const std::vector<std::string> parts =
      DatabasePartLister(std::string(STATION_DATA_FOLDER) + "/")("Samsung");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], "SM32G2M-ECD79472");
  // A folder that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(DatabasePartLister("/nonexistent/")("Samsung").empty());
}

// The handlers alone must update the enable flags, before any Apply: forcing the ID opens the
// vendor, part, channel and CE lists, capacity choice 2 opens the fixed size, and optimum 0 closes
// the smart capacity.
TEST(FlashPageModel, EnableRulesOfTheCheckBoxesRadiosAndOptimum) {
  CProductionSetting record;
  record.CapacitySetting = 1;
  record.SortingOptimum = 1;
  CFlashPageModel page(kEnglish, 1, 0, FakeParts());
  page.Fill(record);
  EXPECT_FALSE(page.Enables().vendor);
  EXPECT_FALSE(page.Enables().channel);
  EXPECT_FALSE(page.Enables().fix_size);
  EXPECT_TRUE(page.Enables().smart_capacity);
  page.OnForceIdClicked(true);
  EXPECT_TRUE(page.Enables().vendor && page.Enables().part && page.Enables().channel &&
              page.Enables().ce);
  page.OnCapacityRadio(2);
  EXPECT_TRUE(page.Enables().fix_size);
  page.OnOptimumChanged(0);
  EXPECT_FALSE(page.Enables().smart_capacity);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.ForceID, 1);
  EXPECT_EQ(record.CapacitySetting, 2);
  EXPECT_EQ(record.SortingOptimum, 0);
}

// Fill is not called here, so the constructor alone has to supply these lists.
TEST(FlashPageModel, FixedListsHoldTheirItems) {
  CFlashPageModel page(kEnglish, 1, 0, FakeParts());
  const FlashControls& c = page.Controls();
  ASSERT_EQ(c.timing_mode.items.size(), 16u);
  EXPECT_EQ(c.timing_mode.items[0].text, " 0");
  EXPECT_EQ(c.timing_mode.items[15].text, "+15");
  ASSERT_EQ(c.channel.items.size(), 3u);
  // The third channel item carries 4, not its position 2, so code that stores a channel must use
  // the item's data.
  EXPECT_EQ(c.channel.items[2].data, 4);
  ASSERT_EQ(c.vendor.items.size(), 7u);
  EXPECT_EQ(c.vendor.items[6].text, "PSC");
  EXPECT_EQ(c.ecc_tuning.items[4].text, "E");
}

}  // namespace
}  // namespace station::ui
