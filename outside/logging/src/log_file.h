#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace scrivel {

// One log of a production run: its file, its switches and the moment its elapsed time counts
// from. The mutex only guards against a destroy racing a write on another thread; callers use one
// log from one thread at a time.
class LogFile {
 public:
  explicit LogFile(uint64_t start_ms) : start_ms_(start_ms) {}

  bool Open(std::string_view folder, std::string_view file_name);
  void Enable();
  void SetEngineerMode(bool on);
  void SetSupervisorMode(bool on);
  bool engineer_mode();
  bool supervisor_mode();
  void SetElapsedTimeInserted(bool on);

  // Both write nothing unless the log is on and has a file.
  bool WriteLine(std::string_view text, int level);
  bool WriteTable(const uint8_t* data, size_t length, int level, size_t bytes_per_row);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  bool Writable() const { return enabled_ && file_ != nullptr; }
  bool Append(const std::string& lines);
  uint64_t ElapsedMs() const;

  std::mutex mutex_;
  const uint64_t start_ms_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool enabled_ = false;
  bool engineer_ = false;
  bool supervisor_ = false;
  bool elapsed_inserted_ = true;
};

}  // namespace scrivel
