#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/storage_io.h"
#include "sim/answer.h"

namespace sim {

// One line per command: sequence number, direction, transfer length, the block bytes in hex and
// the outcome, e.g.
//   7 in 512 FC 00 00 00 00 00 00 00 02 00 00 00 49 4E 51 55 done status 0x00
//   8 none 0 FC 02 00 00 00 00 00 00 00 00 00 00 54 45 50 46 done status 0x02 sense 05/24/00
//   9 in 4 FC 01 FE 00 00 00 00 00 00 04 00 00 4E 46 54 4C os error 121
// A command the flash array refused ends with why:
//   10 out 512 FC 01 0A ... done status 0x02 sense 03/0C/80 refused: program of page 0/0/4/1: ...
std::string FormatTraceLine(uint64_t sequence, std::span<const uint8_t> block,
                            platform::DataDirection direction, size_t transfer_length,
                            const Answer& answer, std::string_view refusal = {});

// The trace.log of a drive folder, opened for appending. Numbering continues after the last
// line an earlier open left.
class TraceLog {
 public:
  static std::unique_ptr<TraceLog> Open(const std::string& path, std::string* reason);

  TraceLog(std::ofstream out, uint64_t last_sequence)
      : out_(std::move(out)), sequence_(last_sequence) {}

  void Record(std::span<const uint8_t> block, platform::DataDirection direction,
              size_t transfer_length, const Answer& answer, std::string_view refusal = {});

 private:
  std::ofstream out_;
  uint64_t sequence_;
};

}  // namespace sim
