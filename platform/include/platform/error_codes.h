#pragma once

#include <cstdint>

// Operating-system error codes. They keep the values the system's retry rules and error texts
// were written against, whatever the host operating system reports.
namespace platform::error {

inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kCrc = 23;
// "A device attached to the system is not functioning": retried by the executors.
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kInvalidParameter = 87;
// No room left on the disk for a file being written.
inline constexpr uint32_t kDiskFull = 112;
// Semaphore time-out: the device did not answer in time; the executors give up at once.
inline constexpr uint32_t kSemTimeout = 121;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kDeviceNotConnected = 1167;
// The path names a backend (a "sim:" path) that this program did not register: a program that
// works on simulated drives registers the simulator's backends at start (sim/platform_backends.h).
inline constexpr uint32_t kNoBackend = 1204;

}  // namespace platform::error
