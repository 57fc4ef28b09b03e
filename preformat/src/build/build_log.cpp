/*
 * Formats the build's messages and passes them to the host's log at heading or detail level.
 * Heading and Detail share Write, while Table sends raw bytes; with a handle of 0 they all do
 * nothing.
 */
#include "build/build_log.h"

#include <cstdio>

#include "scrivel.h"

namespace preformat {

void BuildLog::Heading(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(kLevelHeading, format, arguments);
  va_end(arguments);
}

void BuildLog::Detail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(kLevelDetail, format, arguments);
  va_end(arguments);
}

void BuildLog::Table(const void* data, size_t length) {
  if (handle_ == 0) return;
  LOG_WriteTable(handle_, data, static_cast<int>(length), kLevelDetail, 16);
}

bool BuildLog::EngineerMode() const {
  // The handle is tested first, so without a log the mode reads as off.
  return handle_ != 0 && LOG_IsEngineerMode(handle_) != 0;
}

bool BuildLog::SupervisorMode() const {
  return handle_ != 0 && LOG_IsSupervisorMode(handle_) != 0;
}

void BuildLog::Write(int level, const char* format, va_list arguments) {
  if (handle_ == 0) return;
  char line[kLineBytes];
  // Cuts the text at 259 characters and still terminates it.
  std::vsnprintf(line, sizeof line, format, arguments);
  LOG_WriteLine(handle_, line, level);
}

}  // namespace preformat
