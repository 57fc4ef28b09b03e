/*
 * Remembers the first device fault noted on each thread until that thread clears it; threads do
 * not see each other's faults.
 */
#include "platform/device_fault.h"

#include <utility>

#include "platform/error_codes.h"

namespace platform {

namespace {
thread_local DeviceFault t_first_fault;
}  // namespace

void NoteDeviceFault(DeviceFaultKind kind, std::string text) {
  // The first fault wins: a time-out followed by a removal stays kNoAnswer.
  if (t_first_fault.kind != DeviceFaultKind::kNone || kind == DeviceFaultKind::kNone) return;
  t_first_fault = DeviceFault{kind, std::move(text)};
}

// Other error codes leave the record unchanged.
void NoteDeviceError(uint32_t os_error) {
  if (os_error == error::kSemTimeout) {
    NoteDeviceFault(DeviceFaultKind::kNoAnswer, "the drive stopped answering (time-out)");
  } else if (os_error == error::kDeviceNotConnected) {
    NoteDeviceFault(DeviceFaultKind::kRemoved, "the drive left its port");
  }
}

DeviceFault FirstDeviceFault() {
  return t_first_fault;
}

void ClearDeviceFault() {
  t_first_fault = DeviceFault{};
}

}  // namespace platform
