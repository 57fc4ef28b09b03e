#include <cstdio>

#include "port_status_call.h"
#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::ui::status {
namespace {

// The step each plain step code shows; null for a code that is no step.
const char* StepTextOf(uint32_t code) {
  using namespace station::texts;
  switch (code) {
    case 0x1002:
      return "Execute";
    case ZE_MSG_DEVICE_MAP:
      return "Check Flash ID";
    case ZE_MSG_PARAMETERS:
      return "Config. Device";
    case ZE_MSG_RESET:
      return "Scan Initial Defect";
    case ZE_MSG_PREFORMAT:
      return "Pre-Format";
    case ZE_MSG_WRITE_LINF:
    case ZE_MSG_WRITE_PINF:
    case ZE_MSG_WRITE_FIRMWARE:
      return "Write Firmware";
    case ZE_MSG_BOOT:
      return "Boot Firmware";
    case MP_STATUS_FORMAT:
      return "Format";
    case MP_STATUS_COPY_TEST:
      return "Copy Test";
    case MP_STATUS_SET_PARTITION:
      return "Set Partiton";
    case MP_STATUS_PRELOAD:
      return "Preload";
    // Made a step like the others, so the tick keeps counting under it.
    case MP_STATUS_OVERLAP_TEST:
      return "OVERLAP BLOCK Test";
    default:
      return nullptr;
  }
}

}  // namespace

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
  if (const char* step = StepTextOf(call.code)) {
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
        call.slot.step_text = "Preformat Finish";
        *result = 1;
        return true;
      }
      SetStep(call, "Preformat Finish");
      call.slot.grade[0] = grade[0];
      call.slot.grade[1] = grade[1];
      return true;
    }
    case MP_STATUS_PLM_TEST:
      SetStep(call, "PLM Test");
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
