#pragma once

#include <cstdint>
#include <string>

#include "platform/api.h"

// What the host learned of why a device failed beyond its error code, kept per thread as the
// last error is: every request of one port's run goes out on its worker's thread, so the run can
// name the cause of its failure when it ends. The first fault since the thread last cleared it
// stays: what followed it (the retries, the next commands of a drive that is gone) is no cause.
namespace platform {

enum class DeviceFaultKind : uint8_t {
  kNone,
  kNoAnswer,   // a request got no answer in its time-out
  kRemoved,    // the device is no longer connected
  kHostFiles,  // the backend's own files failed (a simulated drive's, on a full disk)
};

struct DeviceFault {
  DeviceFaultKind kind = DeviceFaultKind::kNone;
  std::string text;  // in the backend's words, or the platform's for the kinds it sees itself
};

// Keeps the fault unless the thread holds one since its last clear.
PLATFORM_API void NoteDeviceFault(DeviceFaultKind kind, std::string text);
// The fault of a failed request by its operating-system error, when the error tells one: no
// answer in time (kSemTimeout), a device no longer connected (kDeviceNotConnected).
PLATFORM_API void NoteDeviceError(uint32_t os_error);
PLATFORM_API DeviceFault FirstDeviceFault();
PLATFORM_API void ClearDeviceFault();

}  // namespace platform
