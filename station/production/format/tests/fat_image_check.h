#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "station/format/fat32_boot_area.h"
#include "station/format/format16.h"

namespace station::testing {

// A sparse image file of a volume: only what is written takes room.
class SparseImage {
 public:
  SparseImage(const std::string& path, uint64_t sectors) : path_(path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(path, sectors * 512);
  }
  ~SparseImage() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  SparseImage(const SparseImage&) = delete;
  SparseImage& operator=(const SparseImage&) = delete;

  void Write(uint64_t sector, const uint8_t* data, size_t bytes) {
    std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(sector * 512));
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    ASSERT_TRUE(file.good()) << path_;
  }
  std::string Read(uint64_t sector, size_t bytes) const {
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(sector * 512));
    std::string data(bytes, '\0');
    file.read(data.data(), static_cast<std::streamsize>(bytes));
    return data;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a command with its output caught in a file beside `scratch`.
inline ToolResult RunTool(const std::string& command, const std::string& scratch) {
  std::string output_file = scratch + ".out";
  ToolResult result;
  int status = std::system((command + " >" + output_file + " 2>&1").c_str());
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(output_file);
  std::stringstream text;
  text << file.rdbuf();
  result.output = text.str();
  std::filesystem::remove(output_file);
  return result;
}

// The file system check, found when the build was configured; empty when the machine has none.
inline std::string FsckFatProgram() {
  return FSCK_FAT_PROGRAM;
}

// Checks without changing anything: exit status 0 when the file system is clean.
inline ToolResult CheckFat(const std::string& image) {
  return RunTool(FsckFatProgram() + " -n -v '" + image + "'", image);
}

// Writes the FAT16 image as the in-band partition formatter does: 64 KiB pieces from sector 0.
inline void WriteFat16Image(SparseImage& image, const CFormat16& format) {
  for (uint32_t offset = 0; offset < format.GetImageSize(); offset += 65536) {
    image.Write(offset / 512, format.GetImageBuffer() + offset,
                std::min<uint32_t>(65536, format.GetImageSize() - offset));
  }
}

// Writes the record's sectors as the in-band partition formatter does. The image is fresh, so
// the clearing of the system area that comes first has nothing to change.
inline void WriteFat32Area(SparseImage& image, const Fat32BootArea& area) {
  image.Write(0, area.boot_sector, 1024);
  image.Write(area.backup_boot_sector, area.boot_sector, 1024);
  image.Write(area.reserved_sectors, area.first_fat_sector, 512);
  image.Write(area.reserved_sectors + area.sectors_per_fat, area.first_fat_sector, 512);
  image.Write(area.reserved_sectors + 2 * area.sectors_per_fat, area.root_directory, 512);
}

}  // namespace station::testing
