#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "log_file.h"

namespace scrivel {

// The process-wide table of open logs by handle. A handle is never handed out twice while the
// counter has not wrapped, so a destroyed handle stays refused.
class LogRegistry {
 public:
  static LogRegistry& Instance();

  // 0 when no handle is free.
  uint32_t Create();
  // Null for 0, unknown and destroyed handles. The log stays alive while the caller holds it,
  // even when another thread destroys its handle meanwhile.
  std::shared_ptr<LogFile> Find(uint32_t handle);
  bool Destroy(uint32_t handle);

 private:
  std::mutex mutex_;
  uint32_t last_handle_ = 0;
  std::unordered_map<uint32_t, std::shared_ptr<LogFile>> logs_;
};

}  // namespace scrivel
