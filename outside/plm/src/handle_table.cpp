/*
 * Uses the heap address of a small record as the handle and keeps the record in a mutex-guarded
 * map, so a lookup compares addresses and never follows the caller's pointer.
 */
#include "handle_table.h"

namespace plm {

HandleTable& HandleTable::Instance() {
  static HandleTable table;
  return table;
}

void* HandleTable::Open(const Layout* layout) {
  auto table = std::make_unique<Table>(Table{layout});
  // Read before the move below, which leaves `table` null.
  void* handle = table.get();
  std::lock_guard lock(mutex_);
  tables_.emplace(handle, std::move(table));
  return handle;
}

bool HandleTable::Close(void* handle) {
  std::lock_guard lock(mutex_);
  return tables_.erase(handle) == 1;
}

const Layout* HandleTable::Find(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = tables_.find(handle);
  return found == tables_.end() ? nullptr : found->second->layout;
}

}  // namespace plm
