/*
 * Holds the table that ties each log file to its mask bit, and the helpers that stamp a folder
 * name and write to a file that may not be open.
 */
#include "log_folder.h"

#include <cstdio>

#include "platform/clock.h"

namespace vor {

// Rows follow the LogFileIndex order, so a row's position equals its index. One mask bit can
// select two files, as kMaskCluster does for both planes.
const LogFileEntry kLogFiles[kLogFileCount] = {
    {kClusterLog0, "logCluster_Plane0.txt", kMaskCluster, false},
    {kResultLog0, "logResultTxt_Plane0.txt", kMaskResult, false},
    {kClusterLog1, "logCluster_Plane1.txt", kMaskCluster, false},
    {kResultLog1, "logResultTxt_Plane1.txt", kMaskResult, false},
    {kChannelLog, "sortinglogCh.txt", kMaskChannel, false},
    {kBlockData, "logBin.bin", kMaskBlockData, true},
    {kResultBin, "Result.bin", kMaskResultFiles, true},
    {kResult103Bin, "Result103.bin", kMaskResultFiles, true},
    {kIdbtBin, "IDBT.bin", kMaskDefectTable, true},
    {kIdbt103Bin, "IDBT103.bin", kMaskDefectTable, true},
};

std::tm SystemLocalTime() {
  return platform::LocalNow().tm;
}

// tm_year counts from 1900 and tm_mon from 0, hence the two corrections. A tag of two characters
// or fewer leaves the name ending in "_".
std::string FolderName(const std::tm& t, const std::string& tag) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d%.2d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(stamp) + "_" + (tag.size() > 2 ? tag.substr(2) : std::string());
}

void WriteLine(std::FILE* file, const std::string& line) {
  if (file == nullptr) return;
  std::fputs(line.c_str(), file);
  std::fputc('\n', file);
}

void WriteBytes(std::FILE* file, const uint8_t* data, size_t length) {
  if (file == nullptr || length == 0) return;
  std::fwrite(data, 1, length, file);
}

}  // namespace vor
