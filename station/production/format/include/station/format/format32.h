#pragma once

#include <cstdint>

#include "station/format/format_log.h"

namespace station {

// The station's FAT32 formatter for a mounted volume.
class CFormat32 {
 public:
  void SetLog(FormatLog* log) { log_ = log; }

  // With `given_size` set (the caller wrote its own partition table) `sectors` and
  // `hidden_sectors` describe the partition; otherwise both come from the volume's partition.
  // 1 on success, 0 on failure; every path releases the volume.
  int FormatFat32(char drive_letter, const char* device_path, const char* label, bool given_size,
                  uint64_t sectors, uint32_t hidden_sectors);

 private:
  FormatLog* log_ = nullptr;
};

}  // namespace station
