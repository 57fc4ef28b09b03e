#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The LINF locator record (24 bytes), repeated over the LINF page: where the PINF page is, the
// scramble mode and seed, and the controller model.
namespace ze {

inline constexpr size_t kLinfRecordSize = 24;

struct LinfInputs {
  uint16_t pages_per_block = 0;  // of the run; 192 counts as 256 in the unit computation
  uint16_t pinf_block = 0;
  uint16_t pinf_page = 0;     // page within the block
  uint8_t flash_class = 0;    // ZeMpParameters byte 38: 5 gives byte 10 = 0xC0, else 0x40
  uint8_t scramble_mode = 0;  // ScrambleMode of the run
  uint16_t scramble_seed = 0;
  const uint8_t* model = nullptr;  // controller model text of the inquiry (not terminated)
  size_t model_length = 0;         // only its first 8 characters are used
  uint8_t first_id_byte = 0;       // first identification byte of the inquiry
};

// Fails (reason named) when the 64-page unit of the PINF page does not fit its 16 bits or the
// pages per block are below 64.
bool BuildLinfRecord(const LinfInputs& in, std::array<uint8_t, kLinfRecordSize>* record,
                     std::string* reason);

}  // namespace ze
