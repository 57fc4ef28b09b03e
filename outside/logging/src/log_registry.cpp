#include "log_registry.h"

#include "platform/clock.h"

namespace scrivel {

LogRegistry& LogRegistry::Instance() {
  static LogRegistry registry;
  return registry;
}

uint32_t LogRegistry::Create() {
  auto log = std::make_shared<LogFile>(platform::TickCountMs());
  std::lock_guard lock(mutex_);
  // Skips 0 and any handle still open after the counter wrapped; gives up after a full turn.
  for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
    const uint32_t candidate = ++last_handle_;
    if (candidate != 0 && !logs_.contains(candidate)) {
      logs_.emplace(candidate, std::move(log));
      return candidate;
    }
  }
  return 0;
}

std::shared_ptr<LogFile> LogRegistry::Find(uint32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = logs_.find(handle);
  return found == logs_.end() ? nullptr : found->second;
}

bool LogRegistry::Destroy(uint32_t handle) {
  std::shared_ptr<LogFile> doomed;
  {
    std::lock_guard lock(mutex_);
    auto found = logs_.find(handle);
    if (found == logs_.end()) return false;
    doomed = std::move(found->second);
    logs_.erase(found);
  }
  // The file closes here, outside the table lock, unless a writer still holds the log.
  return true;
}

}  // namespace scrivel
