#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "sorting_api.h"

namespace sorting {

// The run's log lines, written into the host's log through the holder the settings name. Without
// a holder (or with a holder whose handle is 0) nothing is written.
class SortingLog {
 public:
  // Lines are formatted into this many bytes, the terminator included; longer lines are cut.
  static constexpr size_t kLineBytes = 260;
  static constexpr int kLevelNormal = 0;
  static constexpr int kLevelDetail = 1;

  void Attach(const SortingLogHolder* holder) { handle_ = holder == nullptr ? 0 : holder->handle; }
  bool attached() const { return handle_ != 0; }
  bool engineer_mode() const;

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Detail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void EmptyLine() { Line("%s", ""); }
  void Table(const void* data, size_t length, int level);
  // A stretch of lines without the elapsed-time prefix.
  void BeginUntimed();
  void EndUntimed();

 private:
  void Write(int level, const char* format, va_list arguments);

  uint32_t handle_ = 0;
};

}  // namespace sorting
