#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "preformat_api.h"

namespace preformat {

// The build's log lines, written into the host's log through the holder PreFormatInfo names.
// Without a holder (or with a handle of 0) nothing is written.
class BuildLog {
 public:
  // A formatted line holds at most this many bytes, the terminator included; longer ones are cut.
  static constexpr size_t kLineBytes = 260;
  static constexpr int kLevelHeading = 0;  // step headings
  static constexpr int kLevelDetail = 1;   // details and failures

  void Attach(const PreformatLogHolder* holder) {
    handle_ = holder == nullptr ? 0 : holder->handle;
  }
  uint32_t handle() const { return handle_; }

  // A line at level 0 and at level 1.
  void Heading(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Detail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A hex dump, sixteen bytes a row, at level 1.
  void Table(const void* data, size_t length);

  bool EngineerMode() const;
  bool SupervisorMode() const;
  bool EngineerOrSupervisor() const { return EngineerMode() || SupervisorMode(); }

 private:
  void Write(int level, const char* format, va_list arguments);

  uint32_t handle_ = 0;
};

}  // namespace preformat
