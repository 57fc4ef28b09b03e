#pragma once

#include <array>
#include <cstdint>

// The payloads the production flow hands to the host's message handler: 16 bytes,
// little-endian, living for the call only.
namespace ze {

using MessagePayload = std::array<uint8_t, 16>;

// ZE_MSG_MP_DONE: the OBP-MLC firmware byte and the preformat flag.
inline MessagePayload MpDonePayload(uint8_t obp_mlc_firmware, uint8_t preformat_flag) {
  MessagePayload payload{};
  payload[0] = obp_mlc_firmware;
  payload[1] = preformat_flag;
  return payload;
}

// ZE_MSG_ERASE progress: blocks done and total blocks.
inline MessagePayload ErasePayload(uint16_t done, uint16_t total) {
  MessagePayload payload{};
  payload[0] = static_cast<uint8_t>(done);
  payload[1] = static_cast<uint8_t>(done >> 8);
  payload[2] = static_cast<uint8_t>(total);
  payload[3] = static_cast<uint8_t>(total >> 8);
  return payload;
}

}  // namespace ze
