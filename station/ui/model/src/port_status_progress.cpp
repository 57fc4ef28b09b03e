/*
 * Shows how far the erase, the copy test and the partition step have come, as a bar position and,
 * for the first two, a step text with a percentage. HandleProgressCode claims a code by returning
 * true and leaves the result empty when the closing step should still run. The bar's range and
 * position live in the slot's display between calls, so a position report relies on the range set
 * by an earlier one.
 */
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "port_status_call.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::ui::status {
namespace {

// The device library's erase progress: done and total blocks, the flags byte at 8.
constexpr size_t kEraseDoneOffset = 0;
constexpr size_t kEraseTotalOffset = 2;
constexpr size_t kEraseFlagsOffset = 8;
constexpr uint8_t kEraseOverCurrentFlag = 0x01;

// A missing payload or a total of 0 answers 1 at once, leaving the display untouched and skipping
// the closing step.
CaseResult ShowErase(StatusCall& call) {
  call.label = "Erase Block";
  const auto* payload = static_cast<const uint8_t*>(call.data);
  if (payload == nullptr) return 1;
  const uint16_t done = platform::GetLe16(payload + kEraseDoneOffset);
  const uint16_t total = platform::GetLe16(payload + kEraseTotalOffset);
  if (total == 0) return 1;
  PortDisplay& display = call.display();
  // The range is set by the first report alone: a total of 1024 gives 0 to 1023, and later reports
  // just move the position.
  if (done == 0) {
    display.progress_low = 0;
    display.progress_high = total - 1u;
  }
  // Appended before the percentage, which gives "Erase Block(Over current) 50.0%".
  AppendOverCurrent(call, (payload[kEraseFlagsOffset] & kEraseOverCurrentFlag) != 0);
  call.label += Percent(done, total);
  SetStep(call, call.label);
  display.progress = done;
  return {};
}

CaseResult ShowCopyTest(StatusCall& call) {
  if (call.data == nullptr) return 0;
  station::port::CopyTestProgress progress;
  std::memcpy(&progress, call.data, sizeof progress);
  // A total of 0 has no percentage: nothing is shown.
  if (progress.total == 0) return 1;
  const double percent = progress.done / static_cast<double>(progress.total) * 100.0;
  char text[64];
  std::snprintf(text, sizeof text, "Copy Test %s %.1f%%",
                call.code == station::texts::MP_STATUS_COPY_READ ? "Read" : "Write", percent);
  SetStep(call, text);
  PortDisplay& display = call.display();
  display.progress_low = 0;
  display.progress_high = 100;
  // A count past its total draws a full bar rather than an undefined one.
  display.progress = percent >= 100.0 ? 100 : static_cast<uint32_t>(percent);
  return {};
}

}  // namespace

// The count is widened to 64 bits before the multiplication, since 50,000,000 * 100 would not fit
// in 32 bits.
std::string Percent(uint32_t done, uint32_t total) {
  char text[32];
  std::snprintf(text, sizeof text, " %.1f%%",
                static_cast<double>(static_cast<uint64_t>(done) * 100) / total);
  return text;
}

void AppendOverCurrent(StatusCall& call, bool over_current) {
  if (over_current && call.ExtraInfo() == 1) call.label += "(Over current)";
}

bool HandleProgressCode(StatusCall& call, CaseResult* result) {
  using namespace station::texts;
  PortDisplay& display = call.display();
  switch (call.code) {
    case ZE_MSG_ERASE:
      *result = ShowErase(call);
      return true;
    case MP_STATUS_COPY_WRITE:
    case MP_STATUS_COPY_READ:
      *result = ShowCopyTest(call);
      return true;
    // The same record field carries the upper end here and the position in the next case; the code
    // tells which is meant.
    case MP_STATUS_PROGRESS_RANGE:
      display.progress_low = 0;
      display.progress_high = call.port.progress;
      return true;
    case MP_STATUS_PROGRESS_POS:
      display.progress = call.port.progress;
      return true;
    case MP_STATUS_PROGRESS_FULL:
      display.progress_low = 0;
      display.progress_high = 100;
      display.progress = 100;
      return true;
    default:
      return false;
  }
}

}  // namespace station::ui::status
