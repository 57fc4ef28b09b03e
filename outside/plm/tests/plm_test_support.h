#pragma once

#include <cstdint>
#include <vector>

#include "plm.h"

namespace plm_test {

// Owns one handle for the length of a test.
class ScopedTable {
 public:
  explicit ScopedTable(int type) : handle_(PLM_Initialize(type)) {}
  ~ScopedTable() {
    if (handle_ != nullptr) PLM_Destroy(handle_);
  }
  ScopedTable(const ScopedTable&) = delete;
  ScopedTable& operator=(const ScopedTable&) = delete;
  PLM_HANDLE get() const { return handle_; }

 private:
  PLM_HANDLE handle_;
};

using GroupGetter = int (*)(PLM_HANDLE, uint16_t*, int, int*);

// What one group call gave back: result, count and the whole buffer of 512 entries.
struct GroupAnswer {
  int result = -1;
  int count = -1;
  std::vector<uint16_t> buffer;
  std::vector<uint16_t> pages() const {
    return {buffer.begin(), buffer.begin() + (count > 0 ? count : 0)};
  }
};

inline GroupAnswer AskGroup(GroupGetter getter, PLM_HANDLE handle, int capacity = 512) {
  GroupAnswer answer;
  answer.buffer.assign(static_cast<size_t>(capacity > 0 ? capacity : 1), 0x1234);
  answer.result = getter(handle, answer.buffer.data(), capacity, &answer.count);
  return answer;
}

}  // namespace plm_test
