#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

// The live objects a library has handed out as opaque handles (device handles, command contexts,
// engines, logs). A handle is a number, not an address: it is looked up here before anything is
// read, so a closed, foreign or made-up handle is refused without touching memory.
//
// - Values are never given out twice in the life of a table, so a stale handle can never reach
//   an object opened later at the same address.
// - Each table stamps its own family byte into the top of its values: a handle of one library
//   handed to another is foreign there too.
// - Find gives shared ownership: a call in flight keeps its object alive while another thread
//   removes the handle; the object dies when the last such call returns.
template <typename T>
class HandleTable {
 public:
  using Handle = void*;

  // `values_given` lets a table continue a count kept elsewhere; a new table starts at 0.
  explicit HandleTable(uint8_t family, uintptr_t values_given = 0)
      : family_bits_(uintptr_t{family} << kFamilyShift), last_(values_given & kMaxCounter) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle for `object`; null for a null object or when the table has given out every
  // value it has (it never wraps round to a value given before).
  Handle Add(std::shared_ptr<T> object) {
    if (!object) return nullptr;
    std::lock_guard lock(mutex_);
    if (last_ == kMaxCounter) return nullptr;
    ++last_;
    const uintptr_t value = family_bits_ | last_;
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<Handle>(value);
  }

  // The live object behind `handle`, or null for null, closed and foreign handles.
  std::shared_ptr<T> Find(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  // Takes the handle out of the table and gives its object (null when it was not live), so of
  // two threads removing the same handle exactly one gets it.
  std::shared_ptr<T> Remove(const void* handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  static constexpr int kFamilyShift = std::numeric_limits<uintptr_t>::digits - 8;
  static constexpr uintptr_t kMaxCounter = (uintptr_t{1} << kFamilyShift) - 1;

  const uintptr_t family_bits_;
  mutable std::mutex mutex_;
  uintptr_t last_;
  std::unordered_map<uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace platform
