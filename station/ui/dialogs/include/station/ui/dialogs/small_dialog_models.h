#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "station/settings/production_setting.h"
#include "station/ui/dialogs/megabytes.h"
#include "station/ui/dialogs/password_dlg_model.h"

// The decisions of three small dialogs over one record of their caller: the capacity bins, the
// copy-test options and the grid of flash IDs per channel and chip enable.
namespace station::ui {

// What the "Capacity Bin Dialog" shows. Colours are stored as 0x00BBGGRR.
struct CapacityBinFields {
  std::array<std::string, kCapacityBinCount> megabytes;
  std::array<bool, kCapacityBinCount> fixed = {};
  std::array<int32_t, kCapacityBinCount> colours = {};
  int32_t a0_colour = 0;
  bool show_a0 = false;  // "Bin A0" only with A0Bin of SETTING.SET set
  bool upgrade = false;  // the hidden "Upgrade" box, filled from the record so OK keeps it
};

CapacityBinFields FillCapacityBins(const CCapacityBinTable& table, int32_t a0_bin);
// Writes the fields into the table; a refusal names the bin and leaves the table unchanged.
std::optional<DialogNote> ApplyCapacityBins(const CapacityBinFields& fields,
                                            CCapacityBinTable* table);

// The copy test's pattern and test-type lists, item data = position.
constexpr std::array<const char*, 8> kCopyTestPatterns = {
    "Incremental", "Random1", "Random2", "0x55AA", "0xAA55", "0x5AA5", "0x00FF", "0xFF00"};
constexpr std::array<const char*, 2> kCopyTestTypes = {"Sequence", "Sequence1"};
constexpr int32_t kMaxCopyTestPercentage = 1000;

// What the "Copy Test Dialog" shows; a list index of -1 selects nothing.
struct CopyTestFields {
  std::string megabytes;
  std::string percentage;
  bool by_capacity = false;
  int pattern = -1;
  int test_type = -1;
};

CopyTestFields FillCopyTest(const CProductionSetting& setting);
// Writes the copy-test values; a refusal names the field and leaves the setting unchanged.
std::optional<DialogNote> ApplyCopyTest(const CopyTestFields& fields, CProductionSetting* setting);

// The flash-ID grid: rows "CH0", "CH1", columns "CE0" to "CE3".
constexpr int kPortListChannels = 2;
constexpr int kPortListCes = 4;
using PortListCells = std::array<std::array<std::string, kPortListCes>, kPortListChannels>;

// The cell texts of an ID-text buffer holding, for chip enable c and channel h, a text of
// text_length characters at (c x channels + h) x text_length. Only cells inside the grid, the
// counts and the buffer are filled; a text ends early at a zero byte.
PortListCells PortListTexts(const uint8_t* texts, size_t text_bytes, int channels, int ces,
                            int text_length);

}  // namespace station::ui
