#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "database.h"

namespace hollin {

// The live handles of the process. A handle is checked here before anything is read through it,
// so a stale or foreign pointer is refused instead of followed.
class HandleTable {
 public:
  static HandleTable& Instance();

  void* Open(std::unique_ptr<Database> database);
  bool Close(void* handle);
  // The database behind a live handle, else null. Shared, so that a lookup running on one thread
  // keeps its database while another thread destroys the handle.
  std::shared_ptr<const Database> Find(void* handle);

 private:
  std::mutex mutex_;
  std::unordered_map<void*, std::shared_ptr<const Database>> databases_;
};

}  // namespace hollin
