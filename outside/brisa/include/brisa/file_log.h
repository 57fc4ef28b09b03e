#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace brisa {

// A log written to one file per prefix and day: "<folder>/<prefix><YYYYMMDD>.log", the folder
// being the sub path (below the program folder unless it is absolute; made when missing). Each
// line is "YYYY/MM/DD HH:MM:SS.mmm [level] text", the time from the process clock's local time.
// Every line reaches the file in one append, so two threads (or two logs with the same prefix)
// never mix their lines. Logging is on when the object is built.
class FileLog {
 public:
  FileLog() = default;
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  void SetSubPath(const char* folder);
  void SetLogPreHeader(const char* prefix);
  void EnableLLog(bool enable);
  bool IsLogEnabled() const;

  // Formats and appends one line. False when logging is off or the line could not be written.
  bool LogMessage(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The file today's lines go to.
  std::string CurrentFilePath() const;

 private:
  std::string FilePathLocked(const std::tm& day) const;

  mutable std::mutex mutex_;
  std::string sub_path_;
  std::string prefix_;
  bool enabled_ = true;
};

}  // namespace brisa
