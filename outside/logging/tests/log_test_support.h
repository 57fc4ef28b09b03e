#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "scrivel.h"

namespace scrivel_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns one log handle; destroys it at the end of the test.
class ScopedLog {
 public:
  ScopedLog() : handle_(LOG_Initialize()) {}
  ~ScopedLog() {
    if (handle_ != 0) LOG_Destroy(handle_);
  }
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;
  uint32_t get() const { return handle_; }

 private:
  uint32_t handle_;
};

}  // namespace scrivel_test
