#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/answer.h"

// Standard USB control requests that a hub forwards to a simulated drive on one of its ports
// (device to host: the reply goes into the request's data stage). The controller recognises the
// hub descriptor tunnel in them, which carries vendor commands two bytes at a time, and answers
// the string descriptors of the drive.
namespace sim {

struct SetupPacket {
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;  // the data stage's size
};
// The request type of a standard request whose data stage goes from the device to the host.
inline constexpr uint8_t kRequestTypeIn = 0x80;

struct ControlAnswer {
  // kDone: the request completed (stalled tells whether the device refused it); kOsError and
  // kNoAnswer: a command the tunnel ran met an injected fault.
  AnswerKind kind = AnswerKind::kDone;
  bool stalled = false;
  uint32_t os_error = 0;
  size_t length = 0;  // data bytes returned
};

}  // namespace sim
