#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// How the simulated controller answered one command.
enum class AnswerKind : uint8_t {
  kDone,     // the command reached the device; scsi_status tells how it went
  kOsError,  // the request failed on the way with os_error (fault injection)
  kNoAnswer  // the device never answered: the host sees its time-out run out
};

struct Answer {
  AnswerKind kind = AnswerKind::kDone;
  uint32_t os_error = 0;
  uint8_t scsi_status = 0;
  std::vector<uint8_t> sense;  // fixed-format sense bytes when scsi_status is CHECK CONDITION
  // Bytes of the data phase the device did not transfer: a data-in reply shorter than the
  // host's buffer leaves this many bytes at its end (which the simulator clears).
  uint32_t residual = 0;
  // Why the drive refused the command, for its trace and refusal log; the host never sees it.
  std::string why;
};

}  // namespace sim
