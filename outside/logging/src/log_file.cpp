/*
 * Keeps one log's switches and open file, and appends formatted lines to that file. The public
 * methods here take the mutex; the private helpers do not and rely on the caller holding it. A
 * write needs both Open and Enable to have happened, in either order.
 */
#include "log_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "line_format.h"
#include "platform/clock.h"

namespace scrivel {

namespace {

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

bool LogFile::Open(std::string_view folder, std::string_view file_name) {
  std::lock_guard lock(mutex_);
  // Closed before the checks, so a refusal below leaves the log without a file.
  file_.reset();
  if (folder.empty() || !IsPlainFileName(file_name)) return false;
  // Folders built with Windows separators still land where their author meant.
  std::string folder_path(folder);
  std::replace(folder_path.begin(), folder_path.end(), '\\', '/');
  std::error_code error;
  std::filesystem::create_directories(folder_path, error);
  if (error) return false;
  const std::filesystem::path path = std::filesystem::path(folder_path) / file_name;
  // "a" keeps what the file already holds; "e" closes the descriptor on exec, so child programs do
  // not inherit it.
  file_.reset(std::fopen(path.c_str(), "ae"));
  return file_ != nullptr;
}

void LogFile::Enable() {
  std::lock_guard lock(mutex_);
  enabled_ = true;
}

void LogFile::SetEngineerMode(bool on) {
  std::lock_guard lock(mutex_);
  engineer_ = on;
}

void LogFile::SetSupervisorMode(bool on) {
  std::lock_guard lock(mutex_);
  supervisor_ = on;
}

bool LogFile::engineer_mode() {
  std::lock_guard lock(mutex_);
  return engineer_;
}

bool LogFile::supervisor_mode() {
  std::lock_guard lock(mutex_);
  return supervisor_;
}

void LogFile::SetElapsedTimeInserted(bool on) {
  std::lock_guard lock(mutex_);
  elapsed_inserted_ = on;
}

bool LogFile::WriteLine(std::string_view text, int level) {
  std::lock_guard lock(mutex_);
  if (!Writable()) return false;
  return Append(FormatLine(level, elapsed_inserted_, ElapsedMs(), text));
}

bool LogFile::WriteTable(const uint8_t* data, size_t length, int level, size_t bytes_per_row) {
  std::lock_guard lock(mutex_);
  if (!Writable()) return false;
  // Read once, so the rows of one table share one time.
  const uint64_t elapsed = ElapsedMs();
  std::string lines;
  for (size_t offset = 0; offset < length; offset += bytes_per_row) {
    // The last row may be short: 20 bytes at 16 a row give counts 16 and 4.
    const size_t count = std::min(bytes_per_row, length - offset);
    lines +=
        FormatLine(level, elapsed_inserted_, elapsed, FormatHexRow(offset, data + offset, count));
  }
  return Append(lines);
}

bool LogFile::Append(const std::string& lines) {
  // Reached for a table of length 0, which counts as success.
  if (lines.empty()) return true;
  const bool written = std::fwrite(lines.data(), 1, lines.size(), file_.get()) == lines.size();
  // Flushed at once so that a run that dies still leaves its log behind.
  return std::fflush(file_.get()) == 0 && written;
}

uint64_t LogFile::ElapsedMs() const {
  const uint64_t now = platform::TickCountMs();
  // The subtraction is unsigned and would wrap to a huge span if the clock read earlier than the
  // start.
  return now >= start_ms_ ? now - start_ms_ : 0;
}

}  // namespace scrivel
