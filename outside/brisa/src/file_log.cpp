/*
 * Appends time-stamped lines to a log file that is named after the local day. LogMessage builds
 * the line first, reads the settings and the path under mutex_, and does the file work after
 * releasing it, so a slow disk does not hold up the setters. The file is opened and closed for
 * each line, so a new day, folder or prefix takes effect with the next message.
 */
#include "brisa/file_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/program_folder.h"

namespace brisa {

namespace {

// Measures first, then writes with the copied list, because the first pass uses up args. A
// formatting error gives an empty text.
std::string Format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (needed > 0) {
    // vsnprintf needs room for its closing zero, which the second resize drops again.
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(again);
  return text;
}

// One write with O_APPEND: the line lands whole at the end of the file even when another thread or
// process appends at the same time.
bool AppendLine(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ssize_t n;
  // A signal can interrupt the write before anything is written; only then is it repeated. A
  // partial write counts as failure, since a second write could land behind another writer's line.
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(line.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace

void FileLog::SetSubPath(const char* folder) {
  std::lock_guard lock(mutex_);
  sub_path_ = folder == nullptr ? "" : folder;
}

void FileLog::SetLogPreHeader(const char* prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = prefix == nullptr ? "" : prefix;
}

void FileLog::EnableLLog(bool enable) {
  std::lock_guard lock(mutex_);
  enabled_ = enable;
}

bool FileLog::IsLogEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

// The caller must hold mutex_. An absolute folder is used as it is, a relative one lies below the
// program folder.
std::string FileLog::FilePathLocked(const std::tm& day) const {
  std::filesystem::path folder(sub_path_);
  if (folder.is_relative()) folder = std::filesystem::path(platform::ProgramFolder()) / folder;
  char date[40];
  std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return (folder / (prefix_ + date + ".log")).lexically_normal().string();
}

std::string FileLog::CurrentFilePath() const {
  const platform::LocalDateTime now = platform::LocalNow();
  std::lock_guard lock(mutex_);
  return FilePathLocked(now.tm);
}

bool FileLog::LogMessage(uint32_t level, const char* format, ...) {
  if (format == nullptr) return false;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);

  // The same moment supplies both the stamp and the file name, so a line written around midnight
  // lands in the file of its own day.
  const platform::LocalDateTime now = platform::LocalNow();
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03u [%u] ",
                now.tm.tm_year + 1900, now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour,
                now.tm.tm_min, now.tm.tm_sec, static_cast<unsigned>(now.millisecond), level);
  std::string line = stamp + text;
  // A text that ends its own line gets no second line end.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line += '\n';

  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    path = FilePathLocked(now.tm);
  }
  // The error is not looked at: if the folder is missing after this, opening the file fails and
  // the caller gets false.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return AppendLine(path, line);
}

}  // namespace brisa
