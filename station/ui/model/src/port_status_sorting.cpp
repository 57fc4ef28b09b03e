/*
 * Shows a sorting run from its start to its result. The start resets the bad-block text, reports
 * for the chip enables append their counts to it, and the result prints it. Erase, write and
 * compare codes just set a label, which SortingProgressClosing completes with percentage and
 * elapsed time. The state shared between reports is the slot's progress record and step text, so
 * the order of the reports matters.
 */
#include <cstdio>

#include "formats/idbt_page.h"
#include "port_status_call.h"
#include "sorting_api.h"

namespace station::ui::status {
namespace {

constexpr uint32_t kSortingOverCurrentFlag = 0x01;
constexpr const char* kBadBlocksHead = ",Bad Blks:";

// Gives null when the report has no data, so callers check before use. The bad-block result
// carries a different record type and must not be read through this.
const SortingStatusRecord* RecordOf(const StatusCall& call) {
  return static_cast<const SortingStatusRecord*>(call.data);
}

// The sorting run's bad-block count of one chip enable: the channel tag once, then the count.
void AddBadBlocks(StatusCall& call) {
  // Two chip enables on channel 0 and one on channel 1 build up as "CH0 3/2048,5/2048,CH1
  // 0/2048,".
  const auto* record = static_cast<const ze::IdbtStatusRecord*>(call.data);
  PortProgressRecord& progress = call.slot.progress;
  if (record->result != nullptr) {
    char tag[16];
    // The trailing space is part of the search: without it "CH1" would be found inside "CH10" and
    // channel 1 would lose its tag.
    std::snprintf(tag, sizeof tag, "CH%d ", record->channel);
    if (progress.bad_block_text.find(tag) == std::string::npos) progress.bad_block_text += tag;
    char count[32];
    std::snprintf(count, sizeof count, "%d/%d,", record->result->badBlocks,
                  record->result->totalBlocks);
    progress.bad_block_text += count;
  }
  // Cleared on each report, so the flag describes the latest one. A pass gives the A0 mark only
  // while it is 0.
  progress.bct_flag = 0;
  if (record->bad_column_tag != nullptr) {
    progress.bct_flag = static_cast<uint32_t>(station::port::CMPDevice::IsBCTSignature(
        reinterpret_cast<const uint8_t*>(record->bad_column_tag)));
  }
}

// Every path answers 1, so the closing step does not write over the result shown here.
CaseResult ShowSortingResult(StatusCall& call) {
  const station::CProductionSetting& setting = call.setting();
  call.slot.step_text.clear();
  PortDisplay& display = call.display();
  // At this format level the run ends as an erase, so the result record is not looked at.
  if (setting.FormatLevel == 2) {
    display.status_text = "Erase Success";
    display.progress_low = 0;
    display.progress_high = 100;
    display.progress = 100;
    call.Post(IPortEvents::ColourTarget::kStatusText, kColourDarkGreen);
    return 1;
  }
  const SortingStatusRecord* record = RecordOf(call);
  if (record == nullptr || record->pointer == nullptr) return 1;
  const auto* result = static_cast<const SortingResult*>(record->pointer);
  const uint32_t megabytes = result->capacity >> 11;
  const auto plm = static_cast<int>(call.device.GetPlmValue());
  const std::string& bad_blocks = call.slot.progress.bad_block_text;
  const std::string elapsed = FormatElapsed(call.slot.progress.elapsed);
  const bool vendor21 = call.env.vendor_index == 21;
  char text[512];
  // The general text, kept unless the sorting-only branch below finds a valid bin and replaces it
  // with one that names the bin.
  std::snprintf(
      text, sizeof text,
      vendor21 ? "%sSorting:%u MB , PLM=%d\r\n%s, (%s)" : "%sSorting:%u MB , PLM=%d\r\n%s\r\n(%s)",
      call.port.ddr_interface != 0 ? "(DDR)" : "", megabytes, plm, bad_blocks.c_str(),
      elapsed.c_str());
  display.progress_low = 0;
  display.progress_high = 100;
  display.progress = 100;
  // Only a sorting-only run gets colours here. A capacity of 0 turns the text red.
  if (setting.SortingOnly != 0) {
    call.Post(IPortEvents::ColourTarget::kStatusText,
              result->capacity == 0 ? kColourRed : kColourDarkGreen);
    const uint8_t bin = call.port.capacity_bin;
    if (setting.CapacitySetting == 1 && bin >= 1 && bin <= station::kCapacityBinCount) {
      call.Post(IPortEvents::ColourTarget::kStatusBack,
                static_cast<uint32_t>(setting.CapacityBinTable.Bins[bin - 1].CapacityColorBin));
      std::snprintf(text, sizeof text,
                    vendor21 ? "Sorting:%u MB(BIN%d) ,PLM=%d\r\n%s, (%s)"
                             : "Sorting:%u MB(BIN%d) ,PLM=%d\r\n%s\r\n(%s)",
                    megabytes, bin, plm, bad_blocks.c_str(), elapsed.c_str());
    }
  }
  display.status_text = text;
  return 1;
}

}  // namespace

// The code is unsigned, so this takes in everything from 0 up to the bad-block table write.
bool IsSortingCode(uint32_t code) {
  return code <= SORTING_STATUS_IDBT_WRITE;
}

bool IsSortingProgressCode(uint32_t code) {
  return code >= 1 && code <= 7;
}

CaseResult HandleSortingCode(StatusCall& call) {
  const station::CProductionSetting& setting = call.setting();
  switch (call.code) {
    case SORTING_STATUS_START:
      // With LowLevelFormat 0 the start changes nothing, and the bad-block text stays as it was.
      if (setting.LowLevelFormat != 0) {
        SetStep(call, "Sorting...");
        // Assigned rather than appended, which drops the counts of an earlier sorting. The pass
        // text looks for this head.
        call.slot.progress.bad_block_text = kBadBlocksHead;
      }
      return {};
    case SORTING_STATUS_RESULT:
      return ShowSortingResult(call);
    case SORTING_STATUS_ERASE:
      // The step text goes because the label takes its place; the closing step adds the numbers.
      call.slot.step_text.clear();
      call.label = "Sorting-Erase";
      return {};
    case SORTING_STATUS_WRITE:
      call.slot.step_text.clear();
      call.label = "Sorting-Write";
      return {};
    case SORTING_STATUS_READ_COMPARE:
      call.slot.step_text.clear();
      call.label = setting.flashType == 1 && setting.LowLevelFormat == 0
                       ? "Scan Initial Defective"
                       : "Sorting-Read and Compare";
      return {};
    // Has no percentage to show, so it writes the status text itself and answers 1 to skip the
    // closing step.
    case SORTING_STATUS_PRETEST: {
      call.label = "Sorting...";
      const SortingStatusRecord* record = RecordOf(call);
      AppendOverCurrent(call, record != nullptr && (record->word2 & kSortingOverCurrentFlag) != 0);
      call.RefreshElapsed();
      call.display().status_text =
          call.label + "(" + FormatElapsed(call.slot.progress.elapsed) + ")\r\n";
      return 1;
    }
    case SORTING_STATUS_IDBT_RESULT:
      if (call.data == nullptr) return 1;
      AddBadBlocks(call);
      return {};
    case SORTING_STATUS_DEFECT_SCAN:
      SetStep(call, "Scan Initial Defective");
      return {};
    case SORTING_STATUS_IDBT_WRITE:
      SetStep(call, "Write Bad Blocks Table");
      return {};
    default:  // 6, 7: progress alone; 9: nothing but the closing step
      return {};
  }
}

// Completes the label the code's case has set: "Sorting-Erase" with 512 of 1024 after 65 seconds
// becomes "Sorting-Erase 50.0% (00:01:05)".
int SortingProgressClosing(StatusCall& call) {
  const SortingStatusRecord* record = RecordOf(call);
  // word1 is the total and divides in Percent, so 0 ends the call here.
  if (record == nullptr || record->word1 == 0) return 1;
  // The position is the low 16 bits of word0: 0x00020005 counts as 5.
  const uint32_t current = record->word0 & 0xFFFF;
  const uint32_t total = record->word1;
  call.RefreshElapsed();
  PortDisplay& display = call.display();
  // The first report sets the bar's range, 0 to 1023 for a total of 1024; later ones rely on it.
  if (current == 0) {
    display.progress_low = 0;
    display.progress_high = total - 1;
  }
  AppendOverCurrent(call, (record->word2 & kSortingOverCurrentFlag) != 0);
  call.label += Percent(current, total) + " (" + FormatElapsed(call.slot.progress.elapsed) + ")";
  display.status_text = call.label;
  display.progress = current;
  return 1;
}

}  // namespace station::ui::status
