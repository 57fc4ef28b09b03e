// The engine's read-retry mode step: the table of readRetryMode, built and sent to the controller.
#include <cstring>

#include "engine/sorting_engine.h"
#include "retry/read_retry_table.h"

namespace sorting {

namespace {

constexpr int kTableReadRetry = 3;

}  // namespace

// Mode 0 ends the step with success before anything is built or sent. Otherwise the order matters:
// Init supplies the host function, SetKind loads the template, Build fills it from the chips, and
// only then does the table go to the controller.
bool CSortingEngine::SetReadRetryMode() {
  if (settings_.readRetryMode == 0) return true;
  log_.Line("[ Read retry Mode ]");
  CReadRetryTable table;
  table.Init(settings_.banks, settings_.channels, event_function_, event_context_, &log_);
  if (!table.SetKind(settings_.readRetryMode, CReadRetryTable::kBuildFlag)) {
    log_.Line("read retry table: kind %d is not in this build", settings_.readRetryMode);
    return Fail(SORTING_ERROR_SET_ALPHA_TABLE);
  }
  uint8_t* bytes = table.GetTable();
  // A kind without a template has no table, which counts as success with nothing sent.
  if (bytes == nullptr) return true;
  if (!table.Build(bytes, CReadRetryTable::kBuildFlag)) {
    log_.Line("read retry table: kind %d could not be built", settings_.readRetryMode);
    return Fail(SORTING_ERROR_SET_ALPHA_TABLE);
  }
  if (!keep_retry_table_) {
    // Zeroes the built table in place, so the controller is still sent all 1,024 bytes, each of
    // them zero.
    std::memset(bytes, 0, rrtable::kTableBytes);
    log_.Detail("clear retry table");
  }
  log_.Line("readRetryMode:%d", settings_.readRetryMode);
  if (log_.engineer_mode()) log_.Table(bytes, rrtable::kTableBytes, SortingLog::kLevelDetail);
  if (!command_->SetTable(device_, 0, kTableReadRetry, 0, bytes, rrtable::kTableBytes)) {
    log_.Line("sorting set alpha table fail");
    return Fail(SORTING_ERROR_SET_ALPHA_TABLE);
  }
  return true;
}

}  // namespace sorting
