#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A disk for the volume formatters' tests: one partition kept in a sparse image file, reached
// through the "fatdisk:<name>" prefix by drive letter or by path. It answers READ CAPACITY(10),
// READ(10) and WRITE(10) in whole-disk block numbers, so a formatter that forgets where its
// partition starts writes outside the image and is refused.
namespace station::testing {

inline constexpr const char* kFileDiskPrefix = "fatdisk:";

struct FileDiskState {
  std::string image;  // holds the partition only
  uint32_t bytes_per_sector = 512;
  uint64_t partition_start = 0;  // blocks
  uint64_t partition_blocks = 0;
  uint64_t disk_blocks = 0;  // the whole disk; at least start + partition

  // Faults.
  uint32_t lock_failures = 0;      // refused locks before one succeeds
  int64_t fail_write_at_lba = -1;  // a WRITE(10) starting here fails
  bool corrupt_reads = false;      // READ(10) returns one byte changed

  // What happened.
  uint32_t open_handles = 0;
  uint32_t opens = 0;
  bool locked = false;
  uint32_t writes = 0;
  uint32_t dismounts = 0;
};

// Registers the prefix's opener (once) and the disk under `name`; the test owns the state.
void AddFileDisk(const std::string& name, std::shared_ptr<FileDiskState> state);
void RemoveFileDisk(const std::string& name);

}  // namespace station::testing
