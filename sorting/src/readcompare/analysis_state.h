#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_semaphore.h"

namespace sorting {

// The name every engine of every process shares for the analysis lock.
inline constexpr const char* kAnalysisSemaphoreName = "WKSortingSemaphone";

// What the read compare keeps in the engine between units and runs.
struct AnalysisState {
  // A holder that hangs is given this long before the run gives up: an analysis takes seconds,
  // a station of many ports queues for a few minutes at most.
  static constexpr uint64_t kDefaultLockTimeoutMs = 30ull * 60 * 1000;

  // The analysis lock, opened on first use; `lock_folder` empty = the machine's shared folder.
  std::unique_ptr<platform::NamedSemaphore> lock;
  std::string lock_folder;
  uint64_t lock_timeout_ms = kDefaultLockTimeoutMs;
};

}  // namespace sorting
