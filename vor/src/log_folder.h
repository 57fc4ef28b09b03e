#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace vor {

// The local time of the folder stamp; tests put a fixed one in place.
using LocalTimeSource = std::function<std::tm()>;
std::tm SystemLocalTime();

// "yyyymmddhhmmss_" followed by the tag without its first two characters ("C:ABC" -> "..._ABC").
std::string FolderName(const std::tm& time, const std::string& tag);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// The ten files of one log folder, by log-mask bit.
enum LogFileIndex {
  kClusterLog0,
  kResultLog0,
  kClusterLog1,
  kResultLog1,
  kChannelLog,
  kBlockData,
  kResultBin,
  kResult103Bin,
  kIdbtBin,
  kIdbt103Bin,
  kLogFileCount
};
inline constexpr uint32_t kMaskChannel = 0x01;
inline constexpr uint32_t kMaskCluster = 0x02;
inline constexpr uint32_t kMaskResult = 0x04;
inline constexpr uint32_t kMaskDefectTable = 0x08;
inline constexpr uint32_t kMaskBlockData = 0x10;
inline constexpr uint32_t kMaskResultFiles = 0x20;

// Name and selecting log-mask bit of each file, in opening order.
struct LogFileEntry {
  LogFileIndex index;
  const char* name;
  uint32_t mask_bit;
  bool binary;
};
extern const LogFileEntry kLogFiles[kLogFileCount];

// Writes one line with "\n" appended; a file that is not open is skipped.
void WriteLine(std::FILE* file, const std::string& line);
void WriteBytes(std::FILE* file, const uint8_t* data, size_t length);

}  // namespace vor
