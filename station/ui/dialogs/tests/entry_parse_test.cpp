/*
 * Runs the hexadecimal and decimal entry parsers over one table of texts, checking status and
 * value together, and then the two-digit byte text.
 */
#include "station/ui/dialogs/entry_parse.h"

#include <gtest/gtest.h>

namespace station::ui {
namespace {

struct EntryCase {
  const char* text;
  bool hex;
  uint32_t max;
  EntryStatus status;
  uint32_t value;
};

// The limits are tried on both sides, 511 and 512 against 511. Entries too long for 32 bits must
// be out of range rather than wrap to a small number. A minus sign is out of range in decimal but
// not a number in hexadecimal, and refused entries expect the value 0.
TEST(EntryParse, ReadsOnlyWhatTheFieldHolds) {
  const EntryCase cases[] = {
      {"FE", true, 0xFF, EntryStatus::kOk, 0xFE},
      {" 0a ", true, 0xFF, EntryStatus::kOk, 0x0A},
      {"100", true, 0xFF, EntryStatus::kOutOfRange, 0},
      {"FFFFFFFFFFFF", true, 0xFF, EntryStatus::kOutOfRange, 0},
      {"", true, 0xFF, EntryStatus::kNotNumber, 0},
      {"1G", true, 0xFF, EntryStatus::kNotNumber, 0},
      {"-1", true, 0xFF, EntryStatus::kNotNumber, 0},
      {"511", false, 511, EntryStatus::kOk, 511},
      {"512", false, 511, EntryStatus::kOutOfRange, 0},
      {"-5", false, 511, EntryStatus::kOutOfRange, 0},
      {"99999999999999999999", false, 511, EntryStatus::kOutOfRange, 0},
      {"abc", false, 511, EntryStatus::kNotNumber, 0},
      {"1A", false, 511, EntryStatus::kNotNumber, 0},
      {"-", false, 511, EntryStatus::kNotNumber, 0},
  };
  for (const EntryCase& c : cases) {
    const ParsedEntry parsed =
        c.hex ? ParseHexEntry(c.text, c.max) : ParseDecimalEntry(c.text, c.max);
    EXPECT_EQ(parsed.status, c.status) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
  // A value below 0x10 keeps its leading zero.
  EXPECT_EQ(HexByteText(0x0A), "0A");
  EXPECT_EQ(HexByteText(0xFE), "FE");
}

}  // namespace
}  // namespace station::ui
