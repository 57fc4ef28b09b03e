/*
 * Provides what the phases of a run share: the host callbacks, the error code, the stop request,
 * the wait for a device step and the read-out of a unit's table. Helpers that fail store the
 * reason in last_error_ and return false, which lets a phase pass a failure straight up.
 * WaitStepDone brings them together, since each round looks for a stop, reports progress and then
 * asks the device. A host callback that returns 0 ends the step with its own error code.
 */
#include "engine/sorting_engine.h"

#include "engine/built_later_phases.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace sorting {

namespace {

constexpr int kStopOperation = 8;

}  // namespace

// `command` must not be null, since the body uses it at once. `later_` is declared before the log,
// settings and tables, so the engine it receives is not fully built: its constructor may keep the
// reference but must not use those members.
CSortingEngine::CSortingEngine(HANDLE device, std::unique_ptr<CSortCommand> command)
    : device_(device),
      command_(std::move(command)),
      later_(std::make_unique<BuiltLaterPhases>(*this)),
      factory_bad_columns_(SORTING_FACTORY_BAD_COLUMN_BYTES, 0) {
  command_->SetFunctionSelector(function_selector_);
  result_.size = SORTING_RESULT_SIZE;
  result_.version = SORTING_RESULT_VERSION;
}

CSortingEngine::~CSortingEngine() = default;

// A new registration replaces the previous one, and a null function turns events off: SendEvent
// then reports success without calling anybody.
void CSortingEngine::RegisterEventFunction(SortingEventFunction function, void* context) {
  event_function_ = function;
  event_context_ = context;
}

void CSortingEngine::RegisterStatusFunction(SortingStatusFunction function, void* context) {
  status_function_ = function;
  status_context_ = context;
}

// Returns false so that a step can end with `return Fail(...)`. A later failure overwrites an
// earlier code.
bool CSortingEngine::Fail(uint32_t error) {
  last_error_ = error;
  return false;
}

bool CSortingEngine::NotAvailable(const char* phase) {
  log_.Line("%s: not available in this build", phase);
  return Fail(SORTING_ERROR_PHASE_NOT_AVAILABLE);
}

DieGeometry CSortingEngine::dies() const {
  return DieGeometry{settings_.physicalBlocks, settings_.diesPerCE, settings_.realPhysicalBlocks,
                     settings_.realDiesPerCE};
}

bool CSortingEngine::SendEvent(int code, void* record) {
  if (event_function_ == nullptr) return true;
  if (event_function_(code, record, event_context_) == 0) {
    log_.Line("sorting event function fail: event %d", code);
    return Fail(SORTING_ERROR_EVENT_FUNCTION);
  }
  return true;
}

bool CSortingEngine::SendStatus(int code, SortingStatusRecord* record) {
  if (status_function_ == nullptr) return true;
  if (status_function_(code, record, status_context_) == 0) {
    log_.Line("sorting status function fail: status %d", code);
    return Fail(SORTING_ERROR_STATUS_FUNCTION);
  }
  return true;
}

// The record is zeroed first, so fields other than the two words reach the host as 0. It lives on
// this stack frame, so the host has to copy what it wants to keep.
bool CSortingEngine::SendStatusWords(int code, uint32_t word0, uint32_t word1) {
  SortingStatusRecord record{};
  record.word0 = word0;
  record.word1 = word1;
  return SendStatus(code, &record);
}

bool CSortingEngine::CheckStopRequest() {
  // The station stores the word from its own thread while the run polls it: an atomic load
  // pairs with that store (the exported record keeps its volatile pointer).
  if (settings_.stopWord == nullptr || __atomic_load_n(settings_.stopWord, __ATOMIC_ACQUIRE) != 1) {
    return false;
  }
  log_.Line("Sorting user stop");
  // The result is ignored because the run ends as a user stop whether or not the device took the
  // command.
  command_->SortingOperation(device_, unit_mask_, 0, 0, kStopOperation, 0, 0, 0, nullptr, 0);
  last_error_ = SORTING_ERROR_USER_STOP;
  platform::Sleep(kPollIntervalMs);
  // A refusal here replaces the user-stop error, but the function still returns true, so the
  // caller stops either way. The stop word is not cleared, so another call would send the stop
  // again.
  if (event_function_ != nullptr &&
      event_function_(SORTING_EVENT_NAND_MODE, nullptr, event_context_) == 0) {
    last_error_ = SORTING_ERROR_EVENT_FUNCTION;
  }
  return true;
}

// Each reported position comes from the previous poll, the first one from `start`. With offset
// 2,048 and start 0 the first report is 2,048; a busy reply of 0x01000000 then gives position 256,
// and the next report is 2,304. No closing report is sent when the device turns ready, so a caller
// that wants the full total shown has to send it.
bool CSortingEngine::WaitStepDone(int code, uint32_t offset, uint32_t start, uint32_t total,
                                  bool report, uint32_t failure_error, uint32_t poll_interval_ms) {
  const uint64_t began = platform::TickCountMs();
  uint32_t position = start;
  for (;;) {
    if (CheckStopRequest()) return false;
    platform::Sleep(poll_interval_ms);
    if (report && !SendStatusWords(code, offset + position, total)) return false;
    uint32_t reply = 0;
    switch (command_->CheckReady(device_, &reply)) {
      case CSortCommand::Ready::kReady:
        return true;
      case CSortCommand::Ready::kFailed:
        log_.Line("ready check failed while waiting for the step (status %d)", code);
        return Fail(failure_error);
      case CSortCommand::Ready::kBusy:
        break;
    }
    // Bytes 2 and 3 of the reply, little-endian: how far the device got.
    position = reply >> 16 & 0xFFFF;
    // Tested only after a busy answer, so a device that turns ready after the limit still counts
    // as done.
    if (platform::TickCountMs() - began >= kStepTimeoutMs) {
      log_.Line("device still busy after %llu ms (status %d)",
                static_cast<unsigned long long>(kStepTimeoutMs), code);
      return Fail(SORTING_ERROR_BUSY_TIMEOUT);
    }
  }
}

// On a 0 return `out` is left untouched, because the result is built locally and copied at the
// end.
int CSortingEngine::GetIDBTResult(int channel, int bank, SortingIDBTResult* out) {
  if (out == nullptr || units_.empty() || channel < 0 || bank < 0) return 0;
  const size_t index = static_cast<size_t>(bank) + size_t{settings_.banks} * channel;
  // The bank needs its own check: with 4 banks, channel 0 bank 4 would give index 4, which is
  // channel 1 bank 0, and pass the size test.
  if (bank >= settings_.banks || index >= units_.size()) return 0;
  const uint8_t* page = units_[index].page();
  // With the SLC table in use, a unit without such a record gets a null page and is reported as an
  // empty table, not as an error.
  if (tlc() && use_slc_1p_table_) {
    page = index < slc_1p_units_.size() ? slc_1p_units_[index].page() : nullptr;
  }
  SortingIDBTResult result{};
  result.size = static_cast<uint16_t>(sizeof(SortingIDBTResult));
  result.version = SORTING_IDBT_RESULT_VERSION;
  if (page == nullptr) {
    // An empty table: every block counts as bad and there is no list to read.
    result.totalBlocks = static_cast<uint16_t>(table_blocks_);
    result.badBlocks = static_cast<uint16_t>(table_blocks_);
  } else {
    const uint8_t* bytes = page;
    result.flags = bytes[idbt::kTableFlags];
    result.totalBlocks = platform::GetBe16(bytes + idbt::kTotalBlocks);
    result.badBlocks = platform::GetBe16(bytes + idbt::kBadBlocks);
    // Points into the unit's own page, not to a copy, so it is valid only as long as that unit
    // table keeps the page.
    result.blockList = bytes + idbt::kBitmap;
    // A quick sort covers only the listed blocks, so both counts are restated against the list. A
    // page with 1,024 blocks and 1,000 bad has 24 good; with 30 blocks listed the result is 30 in
    // total and 6 bad.
    if (settings_.sortingLevel == SORTING_LEVEL_QUICK_SORTING) {
      const uint16_t good = static_cast<uint16_t>(result.totalBlocks - result.badBlocks);
      result.totalBlocks = static_cast<uint16_t>(block_list_.size());
      // A page with more good blocks than the list has counts none of the list as bad.
      result.badBlocks =
          static_cast<uint16_t>(good >= result.totalBlocks ? 0 : result.totalBlocks - good);
    }
  }
  log_.Line("ch:%d, bank:%d, Badblock:%d/TotalBlock:%d", channel, bank, result.badBlocks,
            result.totalBlocks);
  *out = result;
  return 1;
}

}  // namespace sorting
