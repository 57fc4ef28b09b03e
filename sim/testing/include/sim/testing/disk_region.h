#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sim::testing {

// Copies `sectors` blocks from `lba` of the drive's disk into a sparse file of their own, so that
// a tool sees the volume alone. Only the data regions are read.
inline void CopyDiskRegion(const std::string& folder, uint64_t lba, uint64_t sectors,
                           const std::string& path) {
  const std::string disk = (std::filesystem::path(folder) / "lba.img").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, sectors * 512);
  const int in = ::open(disk.c_str(), O_RDONLY);
  const int out = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const off_t begin = static_cast<off_t>(lba * 512);
  const off_t end = static_cast<off_t>((lba + sectors) * 512);
  std::vector<char> chunk(1 << 20);
  for (off_t at = begin; at < end;) {
    const off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 || data >= end) break;
    const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
    for (off_t from = data; from < hole;) {
      const size_t length = static_cast<size_t>(std::min<off_t>(hole - from, 1 << 20));
      ASSERT_EQ(::pread(in, chunk.data(), length, from), static_cast<ssize_t>(length));
      ASSERT_EQ(::pwrite(out, chunk.data(), length, from - begin), static_cast<ssize_t>(length));
      from += static_cast<off_t>(length);
    }
    at = hole;
  }
  ::close(in);
  ::close(out);
}

}  // namespace sim::testing
