#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "layout_table.h"

namespace plm {

// The live handles of the process. A handle is checked here before anything is read through it,
// so a stale or foreign pointer is refused instead of followed.
class HandleTable {
 public:
  static HandleTable& Instance();

  void* Open(const Layout* layout);
  bool Close(void* handle);
  // The layout behind a live handle, else null. Layouts outlive every handle, so the caller may
  // use it after the lock is gone.
  const Layout* Find(void* handle);

 private:
  struct Table {
    const Layout* layout;
  };

  std::mutex mutex_;
  std::unordered_map<void*, std::unique_ptr<Table>> tables_;
};

}  // namespace plm
