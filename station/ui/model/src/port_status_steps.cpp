#include <cstdio>

#include "port_status_call.h"
#include "station/texts/mp_status_code.h"
#include "station/texts/step_text.h"
#include "ze_api.h"

namespace station::ui::status {

std::string FormatElapsed(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hours - 24 * days),
                static_cast<int>(minutes - 60 * hours), static_cast<int>(seconds - 60 * minutes));
  return text;
}

void SetStep(StatusCall& call, const std::string& text) {
  call.slot.step_text = text;
  call.display().status_text = text;
}

bool HandleStepCode(StatusCall& call, CaseResult* result) {
  using namespace station::texts;
  if (const char* step = station::texts::StepText(call.code)) {
    SetStep(call, step);
    return true;
  }
  switch (call.code) {
    case ZE_MSG_START:
      call.slot.progress.run_counter = 0;
      call.slot.progress.bad_block_text.clear();
      call.slot.progress.start_time = call.now;
      call.display().progress_low = 0;
      call.display().progress_high = 100;
      return true;
    case ZE_MSG_MP_DONE: {
      const auto* grade = static_cast<const uint8_t*>(call.data);
      if (grade == nullptr) {
        call.slot.step_text = kPreformatFinishText;
        *result = 1;
        return true;
      }
      SetStep(call, kPreformatFinishText);
      call.slot.grade[0] = grade[0];
      call.slot.grade[1] = grade[1];
      return true;
    }
    case MP_STATUS_PLM_TEST:
      SetStep(call, kPlmTestText);
      call.slot.progress.start_time = call.now;
      return true;
    case ZE_MSG_CAPACITY:
    case ZE_MSG_SERIAL:
    case ZE_MSG_BLOCK_BITMAP:
    case MP_STATUS_CHECK_FAT_FAIL:
    case MP_STATUS_TIMER:
      return true;
    default:
      return false;
  }
}

int ClosingStep(StatusCall& call) {
  if (IsSortingProgressCode(call.code)) return SortingProgressClosing(call);
  if (!call.slot.step_text.empty()) {
    call.RefreshElapsed();
    call.display().status_text =
        call.slot.step_text + "(" + FormatElapsed(call.slot.progress.elapsed) + ")";
  }
  return 1;
}

}  // namespace station::ui::status
