/*
 * Writes the final texts and colours of a run that passed or failed. Both handlers drop the step
 * text, then build the status from what earlier reports left in the slot, above all the bad-block
 * text, and queue colours that are posted after the slot's lock is released. A pass also combines
 * grade and capacity bin into the result text and its colours. Both normally return an empty
 * result, so the closing step still runs.
 */
#include <cstdio>
#include <cstring>

#include "port_status_call.h"
#include "station/settings/setting_texts.h"
#include "station/texts/language_table.h"
#include "station/texts/mp_error_code.h"

namespace station::ui::status {
namespace {

constexpr uint32_t kLastSortingTextIndex = 22;

// The bad-block text up to its first "(ZE".
std::string BadBlocksBeforeLibraryNote(const std::string& bad_blocks) {
  // Without "(ZE", find gives npos and substr returns the whole text.
  return bad_blocks.substr(0, bad_blocks.find("(ZE"));
}

// Whether a grade text holds the letter, not counting the "A" of "N/A".
bool HasGradeLetter(std::string grade, char letter) {
  // Each "N/A" is removed before the search, so "N/A" alone holds no 'A' while "N/A A" still does.
  for (size_t at = grade.find("N/A"); at != std::string::npos; at = grade.find("N/A")) {
    grade.erase(at, 3);
  }
  return grade.find(letter) != std::string::npos;
}

// The result text's colour: of G, A and P the last one found, black for none.
uint32_t ResultColour(const std::string& result) {
  // Later tests overwrite earlier ones: a text with both G and A is green, and one that also has P
  // is yellow.
  uint32_t colour = kColourBlack;
  if (HasGradeLetter(result, 'G')) colour = kColourRed;
  if (HasGradeLetter(result, 'A')) colour = kColourGreen;
  if (HasGradeLetter(result, 'P')) colour = kColourYellow;
  return colour;
}

// The operator's text for a failed run: the language file's text of the display number, else
// the English text. Sorting codes past the sorting texts would land on the preformat texts'
// numbers, so they keep their English text.
std::string FailText(const StatusCall& call, uint32_t code, uint32_t display_number) {
  // The English text is fetched first because it serves both as the fallback and as the answer for
  // sorting indexes from 23 up.
  std::string english;
  station::texts::ErrorText(code, &english);
  const bool past_sorting_texts =
      station::texts::ErrorCategoryBase(code) == station::texts::kDisplayBaseSorting &&
      (code & station::texts::kModuleIndexMask) > kLastSortingTextIndex;
  if (past_sorting_texts) return english;
  station::texts::CLanguageTable table;
  table.Load(call.env.program_folder + station::texts::kLanguageFolderName);
  table.SetRequestedLanguage(station::ResourceLanguageId(call.env.language));
  std::string localised;
  table.GetLanguageString(static_cast<int>(display_number), &localised);
  return localised.empty() ? english : localised;
}

}  // namespace

// The payload is the error code itself, copied out by memcpy so that its alignment does not
// matter. Without it the call answers 0, but the step text is already cleared.
CaseResult HandleFail(StatusCall& call) {
  call.slot.step_text.clear();
  if (call.data == nullptr) return 0;
  uint32_t code = 0;
  std::memcpy(&code, call.data, sizeof code);
  const uint32_t display_number = station::texts::ErrorDisplayNumber(code);
  std::string text = FailText(call, code, display_number);
  // Keeps the "Fail:" line in shape when neither language has a text.
  if (text.empty()) text = " ";
  const std::string& bad_blocks = call.slot.progress.bad_block_text;
  const std::string prefix = bad_blocks.empty() ? " " : BadBlocksBeforeLibraryNote(bad_blocks);
  char shown[1024];
  // Vendor index 21 keeps the number on the same line as the text. snprintf cuts whatever exceeds
  // the buffer.
  std::snprintf(shown, sizeof shown,
                call.env.vendor_index == 21 ? "%s\r\nFail:%s, (%u)" : "%s\r\nFail:%s\r\n (%u)",
                prefix.c_str(), text.c_str(), display_number);
  call.display().status_text = shown;
  call.display().progress = 100;
  call.Post(IPortEvents::ColourTarget::kStatusText, kColourRed);
  return {};
}

// The payload is the setting of the run that passed, and it decides the bin layout and colours
// here rather than the dialog's snapshot. Without it the call answers 1 and skips the closing
// step.
CaseResult HandlePass(StatusCall& call) {
  call.slot.step_text.clear();
  if (call.data == nullptr) return 1;
  const auto& run = *static_cast<const station::CProductionSetting*>(call.data);
  call.RefreshElapsed();
  const std::string grade = station::FormatSummaryText(call.slot.grade[0], call.slot.grade[1]);
  const uint8_t bin = call.port.capacity_bin;
  std::string a0;
  // An ungraded drive ("N/A") is no grade A: it gets no A0 mark.
  if (call.slot.progress.bct_flag == 0 &&
      (HasGradeLetter(grade, 'G') || HasGradeLetter(grade, 'A')) && bin == 1) {
    a0 = "A0";
    if (call.env.config == nullptr || call.env.config->GetA0Bin() == 0) a0.clear();
  }
  // The text normally starts with the head that the sorting start wrote; when it has none, one is
  // put in front so that the status line reads the same.
  const std::string& uncut = call.slot.progress.bad_block_text;
  std::string bad_blocks = BadBlocksBeforeLibraryNote(uncut);
  if (uncut.find(",Bad Blks:") == std::string::npos) bad_blocks = ",Bad Blks:" + bad_blocks;

  const char letter = static_cast<char>(call.port.drive_letter);
  const char* ddr = call.port.ddr_interface != 0 ? "(DDR)" : "";
  // Divides by 2048, the number of 512-byte sectors in one MB: 62,914,560 gives 30720.
  const uint32_t megabytes = call.port.capacity >> 11;
  const auto plm = static_cast<int>(call.device.GetPlmValue());
  const std::string elapsed = FormatElapsed(call.slot.progress.elapsed);
  const bool vendor21 = call.env.vendor_index == 21;
  const bool by_bin = run.CapacitySetting == 1;
  char text[1024];
  // Four layouts from two choices: bin sorting adds the BIN number, and vendor index 21 drops the
  // serial number. The A0 mark is printed in just one of them, yet it also selects the background
  // colour below.
  if (by_bin && vendor21) {
    std::snprintf(text, sizeof text, "(%c)%s Success,%u MB(BIN%d),PLM=%d\r\n%s, (%s)", letter, ddr,
                  megabytes, bin, plm, bad_blocks.c_str(), elapsed.c_str());
  } else if (by_bin) {
    std::snprintf(text, sizeof text, "(%c)%s Success,%u MB(BIN%d),PLM=%d\r\n%s\r\nSN:%s(%s), %s",
                  letter, ddr, megabytes, bin, plm, bad_blocks.c_str(),
                  call.port.serial_number.c_str(), elapsed.c_str(), a0.c_str());
  } else if (vendor21) {
    std::snprintf(text, sizeof text, "(%c)%s Success,%u MB,PLM=%d\r\n%s, (%s)", letter, ddr,
                  megabytes, plm, bad_blocks.c_str(), elapsed.c_str());
  } else {
    std::snprintf(text, sizeof text, "(%c)%s Success,%u MB,PLM=%d\r\n%s\r\nSN:%s(%s)", letter, ddr,
                  megabytes, plm, bad_blocks.c_str(), call.port.serial_number.c_str(),
                  elapsed.c_str());
  }
  std::string bin_text;
  if (by_bin) {
    // Bins are numbered from 1 and stored from 0, so the check protects the array index. A bin
    // outside the range gets no background colour, but its number still appears in the result
    // text.
    if (bin >= 1 && bin <= station::kCapacityBinCount) {
      const station::CCapacityBinTable& bins = run.CapacityBinTable;
      call.Post(IPortEvents::ColourTarget::kStatusBack,
                static_cast<uint32_t>(a0.empty() ? bins.Bins[bin - 1].CapacityColorBin
                                                 : bins.A0BinColor));
    }
    bin_text = std::to_string(bin);
  }
  PortDisplay& display = call.display();
  display.status_text = text;
  display.progress_low = 0;
  display.progress_high = 100;
  display.progress = 100;
  // A grade text of "A" in bin 2 shows as "A2"; without bin sorting the grade stands alone.
  display.result_text = grade + bin_text;
  call.Post(IPortEvents::ColourTarget::kStatusText, kColourBlue);
  call.Post(IPortEvents::ColourTarget::kResultText, ResultColour(display.result_text));
  return {};
}

}  // namespace station::ui::status
