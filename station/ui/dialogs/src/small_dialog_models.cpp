/*
 * Moves values between settings records and the plain fields of small dialogs. The fill functions
 * turn sector counts into megabyte text and integers into flags or list positions. The apply
 * functions go the other way and return a note for the first field they refuse, or nothing on
 * success; until every field has passed, the caller's record is unchanged. A separate function
 * cuts a flat buffer of fixed-width texts into table cells.
 */
#include "station/ui/dialogs/small_dialog_models.h"

#include <algorithm>

#include "station/ui/dialogs/entry_parse.h"

namespace station::ui {
namespace {

// Decimal digits only, up to the limit.
std::optional<uint32_t> ParseBounded(const std::string& text, uint32_t limit) {
  const ParsedEntry parsed = ParseDecimalEntry(text, limit);
  if (parsed.status != EntryStatus::kOk) return std::nullopt;
  return parsed.value;
}

DialogNote FieldNote(const std::string& text) {
  return {text, "Warning", NoteIcon::kExclamation};
}

std::string MegabytesRule(const std::string& field) {
  return field + ": enter a whole number of megabytes from 0 to " +
         std::to_string(kMaxCapacityMegabytes) + ".";
}

}  // namespace

CapacityBinFields FillCapacityBins(const CCapacityBinTable& table, int32_t a0_bin) {
  CapacityBinFields fields;
  for (int i = 0; i < kCapacityBinCount; ++i) {
    fields.megabytes[i] = MegabytesText(table.Bins[i].CapacityBin);
    fields.fixed[i] = table.Bins[i].FixCapacityBin != 0;
    fields.colours[i] = table.Bins[i].CapacityColorBin;
  }
  fields.a0_colour = table.A0BinColor;
  // Only decides whether the A0 row is shown; the table itself does not hold it, so
  // ApplyCapacityBins has nothing to write back for it.
  fields.show_a0 = a0_bin != 0;
  fields.upgrade = table.CapacityBinUpGrade != 0;
  return fields;
}

std::optional<DialogNote> ApplyCapacityBins(const CapacityBinFields& fields,
                                            CCapacityBinTable* table) {
  // Edits go to a copy, so a bad entry in a later bin does not leave the earlier ones half
  // applied.
  CCapacityBinTable result = *table;
  for (int i = 0; i < kCapacityBinCount; ++i) {
    const std::optional<uint32_t> megabytes = ParseMegabytes(fields.megabytes[i]);
    // Bins are counted from 1 in the message: index 0 is reported as "Bin 1".
    if (!megabytes) return FieldNote(MegabytesRule("Bin " + std::to_string(i + 1)));
    result.Bins[i].FixCapacityBin = fields.fixed[i] ? 1 : 0;
    result.Bins[i].CapacityBin = SectorsOf(*megabytes);
    result.Bins[i].CapacityColorBin = fields.colours[i];
  }
  result.A0BinColor = fields.a0_colour;
  result.CapacityBinUpGrade = fields.upgrade ? 1 : 0;
  *table = result;
  return std::nullopt;
}

CopyTestFields FillCopyTest(const CProductionSetting& setting) {
  CopyTestFields fields;
  fields.megabytes = MegabytesText(setting.CapacitySize);
  fields.percentage = std::to_string(setting.Percentage);
  fields.by_capacity = setting.CapacityOption != 0;
  // A stored value outside its list becomes -1, no selection, which ApplyCopyTest refuses until an
  // entry is chosen.
  const auto select = [](int32_t value, int count) {
    return value >= 0 && value < count ? value : -1;
  };
  fields.pattern = select(setting.PatternType, static_cast<int>(kCopyTestPatterns.size()));
  fields.test_type = select(setting.TestLBAflow, static_cast<int>(kCopyTestTypes.size()));
  return fields;
}

std::optional<DialogNote> ApplyCopyTest(const CopyTestFields& fields, CProductionSetting* setting) {
  const std::optional<uint32_t> percentage =
      ParseBounded(fields.percentage, static_cast<uint32_t>(kMaxCopyTestPercentage));
  if (!percentage) return FieldNote("Percentage: enter a whole number from 0 to 1000.");
  const std::optional<uint32_t> megabytes = ParseMegabytes(fields.megabytes);
  if (!megabytes) return FieldNote(MegabytesRule("Capacity"));
  if (fields.pattern < 0 || fields.pattern >= static_cast<int>(kCopyTestPatterns.size())) {
    return FieldNote("Pattern: select a pattern.");
  }
  if (fields.test_type < 0 || fields.test_type >= static_cast<int>(kCopyTestTypes.size())) {
    return FieldNote("Test type: select a test type.");
  }
  // Writing starts only here, after the last check, so a refused dialog changes nothing in the
  // setting.
  setting->CapacitySize = SectorsOf(*megabytes);
  setting->Percentage = static_cast<int32_t>(*percentage);
  setting->CapacityOption = fields.by_capacity ? 1 : 0;
  setting->PatternType = fields.pattern;
  setting->TestLBAflow = fields.test_type;
  return std::nullopt;
}

// The buffer holds one fixed-width slot per channel, grouped by ce. With 4 channels and 10-byte
// texts, channel 2 of ce 1 starts at (1 * 4 + 2) * 10 = 60. Null texts or a count that is not
// positive give the cells as constructed.
PortListCells PortListTexts(const uint8_t* texts, size_t text_bytes, int channels, int ces,
                            int text_length) {
  PortListCells cells;
  if (texts == nullptr || text_length <= 0 || channels <= 0 || ces <= 0) return cells;
  // Only the number of cells is capped; the offset below still steps by the full channel count,
  // since that is how the buffer is laid out.
  for (int h = 0; h < std::min(channels, kPortListChannels); ++h) {
    for (int c = 0; c < std::min(ces, kPortListCes); ++c) {
      const size_t offset =
          (static_cast<size_t>(c) * static_cast<size_t>(channels) + static_cast<size_t>(h)) *
          static_cast<size_t>(text_length);
      // A slot that would run past the end of the buffer is skipped, and its cell stays as
      // constructed.
      if (offset + static_cast<size_t>(text_length) > text_bytes) continue;
      const char* start = reinterpret_cast<const char*>(texts + offset);
      // Ends at the first NUL or at the slot width, so a text that fills its slot needs no
      // terminator.
      cells[h][c] = std::string(start, std::find(start, start + text_length, '\0'));
    }
  }
  return cells;
}

}  // namespace station::ui
