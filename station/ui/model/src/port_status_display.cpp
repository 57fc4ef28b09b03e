/*
 * Turns a status report from a port's device into changes of that port's display and events for
 * the dialog. Each report runs under the slot's lock: a handler chosen by code edits the display,
 * and unless it gives an answer itself, the closing step finishes the call. Events are collected
 * meanwhile and posted after the lock is released. Elapsed times count from StartPortProgress, so
 * it has to run before a run's reports arrive; TickPortStatus feeds a timer code through the same
 * path.
 */
#include "station/ui/port_status_display.h"

#include <mutex>
#include <vector>

#include "port_status_call.h"
#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::ui {
namespace {

int64_t NowSeconds(const PortStatusEnvironment& env) {
  platform::Clock& clock = env.clock != nullptr ? *env.clock : platform::CurrentClock();
  return static_cast<int64_t>(clock.NowMs() / 1000);
}

// The sorting range is tested first, so its low codes do not reach the other handlers. An empty
// result leads to the closing step, while a held 0 is an answer like any other.
int Dispatch(status::StatusCall& call) {
  using namespace station::texts;
  status::CaseResult result;
  if (status::IsSortingCode(call.code)) {
    result = status::HandleSortingCode(call);
  } else if (call.code == MP_STATUS_PASS) {
    result = status::HandlePass(call);
  } else if (call.code == MP_STATUS_FAIL) {
    result = status::HandleFail(call);
  } else if (call.code == ZE_MSG_FW_PATH) {
    result = status::HandleFirmwarePath(call);
  } else if (!status::HandleProgressCode(call, &result)) {
    status::HandleStepCode(call, &result);
  }
  // Codes of no case get the closing step alone.
  if (result) return *result;
  return status::ClosingStep(call);
}

}  // namespace

namespace status {

// The fallback is static so that the returned reference stays valid after the call.
const station::CProductionSetting& StatusCall::setting() const {
  static const station::CProductionSetting kNone;
  return env.setting != nullptr ? *env.setting : kNone;
}

int32_t StatusCall::ExtraInfo() const {
  return env.config != nullptr ? env.config->GetExtraInfo() : 0;
}

}  // namespace status

int HandlePortStatus(const PortStatusEnvironment& env, PortSlot& slot, uint32_t code, void* data,
                     station::port::CPortRecord* port) {
  std::vector<status::ColourPost> colours;
  bool changed = false;
  uint32_t port_index = 0;
  int answer = 0;
  {
    const std::lock_guard<std::mutex> held(slot.lock);
    // A device that left its slot (stopped, replaced) reports into nothing.
    if (slot.device == nullptr || port == nullptr || &slot.device->GetPortRecord() != port) {
      return 0;
    }
    // This copy is compared after the dispatch, so a report that alters nothing visible posts no
    // port change.
    const PortDisplay before = slot.display;
    status::StatusCall call{env, slot, *slot.device, *port, code, data, NowSeconds(env), {}, {}};
    call.RefreshElapsed();
    answer = Dispatch(call);
    colours = std::move(call.colours);
    changed = before != slot.display;
    // Copied under the lock, because the record belongs to the device, which may leave the slot
    // once the lock is released.
    port_index = port->port_index;
  }
  // Posted after the lock is released: the dialog thread may take the port's lock while it
  // handles them.
  if (env.events != nullptr) {
    for (const status::ColourPost& post : colours) {
      env.events->PostColour(post.target, port_index, post.colour);
    }
    if (changed) env.events->PostPortChanged(port_index);
  }
  return answer;
}

void StartPortProgress(const PortStatusEnvironment& env, PortSlot& slot) {
  const std::lock_guard<std::mutex> held(slot.lock);
  slot.progress.start_time = NowSeconds(env);
  slot.progress.elapsed = 0;
  slot.progress.run_counter = 0;
  slot.progress.bad_block_text.clear();
}

bool TickPortStatus(const PortStatusEnvironment& env, PortSlot& slot) {
  station::port::CPortRecord* record = nullptr;
  {
    // Released before HandlePortStatus, which locks the same mutex.
    const std::lock_guard<std::mutex> held(slot.lock);
    if (slot.device == nullptr || !slot.device->IsRunning()) return false;
    record = &slot.device->GetPortRecord();
  }
  // A device that leaves the slot meanwhile makes the call answer 0 and change nothing.
  HandlePortStatus(env, slot, station::texts::MP_STATUS_TIMER, nullptr, record);
  return true;
}

}  // namespace station::ui
