/*
 * Turns printf-style calls into lines of the host's log. Line and Detail both go through Write,
 * which formats into a fixed buffer on the stack. Each path checks the handle first, so a run
 * without a log does no formatting, and Detail lines also need the host's engineer mode.
 */
#include "engine/sorting_log.h"

#include <cstdarg>
#include <cstdio>

#include "scrivel.h"

namespace sorting {

bool SortingLog::engineer_mode() const {
  return handle_ != 0 && LOG_IsEngineerMode(handle_) != 0;
}

void SortingLog::Write(int level, const char* format, va_list arguments) {
  if (handle_ == 0) return;
  char line[kLineBytes] = {};
  // A line of 300 characters is cut to 259 plus the terminator.
  std::vsnprintf(line, sizeof line, format, arguments);
  LOG_WriteLine(handle_, line, level);
}

void SortingLog::Line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(kLevelNormal, format, arguments);
  va_end(arguments);
}

void SortingLog::Detail(const char* format, ...) {
  if (!engineer_mode()) return;
  va_list arguments;
  va_start(arguments, format);
  Write(kLevelDetail, format, arguments);
  va_end(arguments);
}

void SortingLog::Table(const void* data, size_t length, int level) {
  if (handle_ == 0) return;
  LOG_WriteTable(handle_, data, static_cast<int>(length), level, 16);
}

void SortingLog::BeginUntimed() {
  if (handle_ != 0) LOG_EnableInsertElapsedTime(handle_);
}

void SortingLog::EndUntimed() {
  if (handle_ != 0) LOG_DisableInsertElapsedTimee(handle_);
}

}  // namespace sorting
