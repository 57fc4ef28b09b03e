/*
 * Maps the address of each open database, which serves as its handle, to a shared pointer that
 * owns it, in one process-wide table whose map is accessed under a mutex.
 */
#include "handle_table.h"

namespace hollin {

HandleTable& HandleTable::Instance() {
  static HandleTable table;
  return table;
}

void* HandleTable::Open(std::unique_ptr<Database> database) {
  std::shared_ptr<const Database> shared(std::move(database));
  // The address is read before the move below empties `shared`.
  void* handle = const_cast<Database*>(shared.get());
  std::lock_guard lock(mutex_);
  databases_.emplace(handle, std::move(shared));
  return handle;
}

bool HandleTable::Close(void* handle) {
  std::lock_guard lock(mutex_);
  return databases_.erase(handle) == 1;
}

std::shared_ptr<const Database> HandleTable::Find(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = databases_.find(handle);
  return found == databases_.end() ? nullptr : found->second;
}

}  // namespace hollin
