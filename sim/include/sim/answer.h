#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/api.h"

namespace sim {

// A file that holds the drive (its state, its flash, its booted disk) that the simulator could
// not write or read: a failure of the host the simulator runs on, not of the simulated device.
struct HostFileFault {
  std::string path;
  bool write = true;  // written, made or removed; else read
  std::string error;  // the system's words: "No space left on device"
  bool operator==(const HostFileFault&) const = default;
};

// "the simulated drive's files cannot be written: No space left on device (PATH)".
SIM_API std::string HostFileFaultText(const HostFileFault& fault);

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
  // Set when the simulator's own files failed the command (device_choices.h, "The host's
  // files"): the command gets no answer, and the host's backend may say why beside the time-out.
  std::optional<HostFileFault> host_fault;
};

}  // namespace sim
