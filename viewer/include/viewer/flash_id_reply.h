#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The read-ID reply the record reader asks for (NAND function 1, option 5, 512 bytes) and what
// it makes of it: the chips' ID, the channels and chip enables that answer it.
namespace viewer {

inline constexpr uint32_t kIdReplyLength = 512;
inline constexpr uint8_t kIdReplyOption = 5;
inline constexpr size_t kIdRecordStride = 16;
inline constexpr size_t kIdRecordLead = 3;  // records start this far after reply byte 1's value
inline constexpr size_t kShortIdBytes = 6;
inline constexpr size_t kFullIdBytes = 12;
inline constexpr uint8_t kIdChipPresent = 3;

struct FlashIdResult {
  std::string chip_id;  // the ID the chips agree on, as upper-case hexadecimal
  std::string full_id;  // the first 12 bytes of the first record (codes 103, 105, 111, 113)
  int channels = 0;
  int chip_enables = 0;
};

// Whether a reply's head is one the reader takes: (1 or 2, 4 or 8, 16, 3).
bool IsAcceptedIdReply(std::span<const uint8_t> reply);

// Parses a reply by the controller code. False for mixed flash, a chip-enable count the code
// cannot run, or a record the reply's offsets place past its end. Codes outside the table give
// true with an empty result. `result` is reset first.
bool ParseFlashIdReply(int controller_code, std::span<const uint8_t> reply, FlashIdResult* result);

}  // namespace viewer
