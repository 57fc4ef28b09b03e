/*
 * Checks the dialog models as plain data: a Fill function turns a record into field texts and
 * flags, the test edits them, and an Apply function writes them back or returns a note. A refused
 * Apply must leave the record as it was, so the tests compare it with its earlier values.
 * Capacities are typed in megabytes but kept as 32-bit sector counts, 2048 to the megabyte. The
 * port list is separate: it cuts one flat text buffer into grid cells.
 */
#include "station/ui/dialogs/small_dialog_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace station::ui {
namespace {

// The limit follows from the sector count: 2097151 x 2048 = 4294965248 still fits 32 bits, while
// 2097152 x 2048 is exactly 2^32. Surrounding blanks are dropped; a sign, even '+', is refused.
TEST(CapacityFields, MegabyteTextsWithinTheUnsignedSectorRange) {
  const struct {
    const char* text;
    std::optional<uint32_t> megabytes;
  } cases[] = {
      {"0", 0u},
      {" 1920 ", 1920u},
      {"2097151", 2097151u},
      {"2097152", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"99999999999", std::nullopt},
      {"+5", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMegabytes(c.text), c.megabytes) << c.text;
  // The largest capacity's sectors pass 2^31: stored as the same 32 bits, shown unsigned.
  EXPECT_EQ(static_cast<uint32_t>(SectorsOf(2097151)), 4294965248u);
  // Read as signed, the stored value would be -2048 sectors and show as "-1".
  EXPECT_EQ(MegabytesText(SectorsOf(2097151)), "2097151");
  EXPECT_EQ(MegabytesText(SectorsOf(0)), "0");
}

// Gives the bins differing capacities and colours, so a value applied to the wrong bin shows up.
// Bin index 2 holds 3 x 1024 MB, hence the "3072" expected below.
CCapacityBinTable SampleBins() {
  CCapacityBinTable table;
  table.CapacityBinUpGrade = 1;
  for (int i = 0; i < kCapacityBinCount; ++i) {
    table.Bins[i] = {i % 2, (i + 1) * 1024 * 2048, 0x000000FF + i};
  }
  table.A0BinColor = 0x00123456;
  return table;
}

TEST(CapacityBinDialog, FillThenOkKeepsEveryValueAndTheUpgradeFlag) {
  const CCapacityBinTable table = SampleBins();
  const CapacityBinFields fields = FillCapacityBins(table, 0);
  EXPECT_EQ(fields.megabytes[2], "3072");
  EXPECT_TRUE(fields.fixed[1]);
  EXPECT_FALSE(fields.show_a0);
  EXPECT_TRUE(FillCapacityBins(table, 1).show_a0);
  // Starts without the sample's values, so what is checked afterwards has come through the fields.
  CCapacityBinTable applied;
  ASSERT_FALSE(ApplyCapacityBins(fields, &applied).has_value());
  EXPECT_EQ(applied.CapacityBinUpGrade, 1);
  // The colour survives although the fields were filled with A0 hidden.
  EXPECT_EQ(applied.A0BinColor, 0x00123456);
  for (int i = 0; i < kCapacityBinCount; ++i) {
    EXPECT_EQ(applied.Bins[i].CapacityBin, table.Bins[i].CapacityBin) << i;
    EXPECT_EQ(applied.Bins[i].FixCapacityBin, table.Bins[i].FixCapacityBin) << i;
    EXPECT_EQ(applied.Bins[i].CapacityColorBin, table.Bins[i].CapacityColorBin) << i;
  }
}

// The table counts bins from 0 and the message from 1: index 4 is refused as "Bin 5: ".
TEST(CapacityBinDialog, ZeroMegabytesAndRefusalsNamingTheBin) {
  const struct {
    int bin;
    const char* text;
    const char* refusal;  // nullptr: taken
    int32_t sectors;
  } cases[] = {
      {0, "0", nullptr, 0},         {4, "2097151", nullptr, static_cast<int32_t>(4294965248u)},
      {4, "2097152", "Bin 5: ", 0}, {19, "-3", "Bin 20: ", 0},
      {7, "abc", "Bin 8: ", 0},
  };
  for (const auto& c : cases) {
    CCapacityBinTable table = SampleBins();
    const CCapacityBinTable before = table;
    CapacityBinFields fields = FillCapacityBins(table, 1);
    fields.megabytes[c.bin] = c.text;
    // The sample has the flag set, so a refusal that had already written the flag would fail the
    // memcmp below.
    fields.upgrade = false;
    const std::optional<DialogNote> note = ApplyCapacityBins(fields, &table);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(note.has_value()) << c.text;
      EXPECT_EQ(table.Bins[c.bin].CapacityBin, c.sectors) << c.text;
      // A taken text must come back unchanged, including "2097151", whose sector count is negative
      // as an int32_t.
      EXPECT_EQ(FillCapacityBins(table, 1).megabytes[c.bin], c.text);
    } else {
      ASSERT_TRUE(note.has_value()) << c.text;
      EXPECT_EQ(note->text.rfind(c.refusal, 0), 0u) << note->text;
      EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0) << c.text;
    }
  }
}

// Fill turns 512 x 2048 sectors into "512" and option 1 into by_capacity; Apply then takes the
// edited fields back into the same record.
TEST(CopyTestDialog, FillFollowsTheRecordAndOkWritesIt) {
  CProductionSetting setting;
  setting.CapacityOption = 1;
  setting.CapacitySize = 512 * 2048;
  setting.Percentage = 75;
  setting.PatternType = 3;
  setting.TestLBAflow = 1;
  CopyTestFields fields = FillCopyTest(setting);
  EXPECT_EQ(fields.megabytes, "512");
  EXPECT_EQ(fields.percentage, "75");
  EXPECT_TRUE(fields.by_capacity);
  EXPECT_EQ(fields.pattern, 3);
  EXPECT_EQ(fields.test_type, 1);
  EXPECT_STREQ(kCopyTestPatterns[static_cast<size_t>(fields.pattern)], "0x55AA");

  fields.by_capacity = false;
  // The highest percentage accepted; the next test has 1001 refused.
  fields.percentage = "1000";
  fields.pattern = 7;
  ASSERT_FALSE(ApplyCopyTest(fields, &setting).has_value());
  EXPECT_EQ(setting.CapacityOption, 0);
  EXPECT_EQ(setting.Percentage, 1000);
  EXPECT_EQ(setting.PatternType, 7);
  EXPECT_EQ(setting.CapacitySize, 512 * 2048);

  setting.PatternType = 9;  // no such item: nothing selected
  // Apply refuses a pattern of -1, so such a record can't be confirmed until a pattern is chosen.
  EXPECT_EQ(FillCopyTest(setting).pattern, -1);
}

// Each row spoils one field and keeps the others valid, so the start of the note tells which check
// refused. Capacity is the selected option throughout, yet a bad percentage is still refused.
TEST(CopyTestDialog, RefusalsKeepTheDialogOpenAndTheRecord) {
  const struct {
    const char* megabytes;
    const char* percentage;
    int pattern;
    int test_type;
    const char* refusal;
  } cases[] = {
      {"10", "1001", 0, 0, "Percentage"}, {"10", "-1", 0, 0, "Percentage"},
      {"10", "ab", 0, 0, "Percentage"},   {"2097152", "5", 0, 0, "Capacity"},
      {"-1", "5", 0, 0, "Capacity"},      {"10", "5", -1, 0, "Pattern"},
      {"10", "5", 0, -1, "Test type"},
  };
  for (const auto& c : cases) {
    CProductionSetting setting;
    // These differ from the typed 10 MB and 5, so a partly applied record would be noticed.
    setting.Percentage = 33;
    setting.CapacitySize = 2048;
    const std::optional<DialogNote> note =
        ApplyCopyTest({c.megabytes, c.percentage, true, c.pattern, c.test_type}, &setting);
    ASSERT_TRUE(note.has_value()) << c.refusal;
    EXPECT_EQ(note->text.rfind(c.refusal, 0), 0u) << note->text;
    EXPECT_EQ(setting.Percentage, 33);
    EXPECT_EQ(setting.CapacitySize, 2048);
    EXPECT_EQ(setting.CapacityOption, 0);
  }
}

TEST(PortListDialog, OnlyCellsInsideTheGridTheCountsAndTheBuffer) {
  // Three channels, two chip enables, four characters each: position (c x 3 + h).
  const std::string texts = "A000A001A002A100A101A102";
  const auto* bytes = reinterpret_cast<const uint8_t*>(texts.data());
  // Cells are indexed by channel, then chip enable. "A101" is position 1 x 3 + 1 = 4, bytes 16 to
  // 19; channel 2 has texts in the buffer but no row in the grid.
  PortListCells cells = PortListTexts(bytes, texts.size(), 3, 2, 4);
  EXPECT_EQ(cells[0][0], "A000");
  EXPECT_EQ(cells[1][0], "A001");
  EXPECT_EQ(cells[0][1], "A100");
  EXPECT_EQ(cells[1][1], "A101");
  EXPECT_EQ(cells[0][2], "");  // no third chip enable
  // The buffer ends inside position 4 (CE1, CH1): that cell stays empty.
  cells = PortListTexts(bytes, 18, 3, 2, 4);
  EXPECT_EQ(cells[0][1], "A100");
  EXPECT_EQ(cells[1][1], "");
  // Eight chip enables on one channel: only CE0 to CE3 are shown.
  const std::string wide = "0001020304050607";
  cells = PortListTexts(reinterpret_cast<const uint8_t*>(wide.data()), wide.size(), 1, 8, 2);
  EXPECT_EQ(cells[0][3], "03");
  // With one channel, row 1 would compute position 1 and repeat CE1's "01" if the channel count
  // were not checked.
  EXPECT_EQ(cells[1][0], "");
  // A zero ends a text early; no counts, no cells.
  const uint8_t short_text[] = {'9', '8', 0, 0};
  EXPECT_EQ(PortListTexts(short_text, 4, 1, 1, 4)[0][0], "98");
  EXPECT_EQ(PortListTexts(short_text, 4, 0, 1, 4)[0][0], "");
  EXPECT_EQ(PortListTexts(short_text, 4, 1, 1, 0)[0][0], "");
}

}  // namespace
}  // namespace station::ui
