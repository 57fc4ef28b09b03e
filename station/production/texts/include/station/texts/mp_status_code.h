#pragma once

#include <cstdint>

// The status codes a port's production steps report to the operator window through the port's
// status callback (the device library's message codes and the sorting status codes pass through
// beside them).
namespace station::texts {

inline constexpr uint32_t MP_STATUS_PASS = 0x10000000;
inline constexpr uint32_t MP_STATUS_FAIL = 0x10000001;  // data: the 32-bit MpErrorCode
inline constexpr uint32_t MP_STATUS_FORMAT = 0x10000002;
inline constexpr uint32_t MP_STATUS_COPY_TEST = 0x10000003;
// Copy-test progress: payload the sectors done (the chunk's first LBA), size the total sectors.
inline constexpr uint32_t MP_STATUS_COPY_WRITE = 0x10000004;
inline constexpr uint32_t MP_STATUS_COPY_READ = 0x10000005;
inline constexpr uint32_t MP_STATUS_SET_PARTITION = 0x10000007;
// The partition step's image copy: the range (the chunk count), each chunk written (its index
// from 0) and the end; the port record's progress value carries the number.
inline constexpr uint32_t MP_STATUS_PROGRESS_RANGE = 0x10000008;
inline constexpr uint32_t MP_STATUS_PROGRESS_POS = 0x10000009;
inline constexpr uint32_t MP_STATUS_PROGRESS_FULL = 0x1000000A;
inline constexpr uint32_t MP_STATUS_CHECK_FAT_FAIL = 0x1000000B;
inline constexpr uint32_t MP_STATUS_PRELOAD = 0x1000000C;
inline constexpr uint32_t MP_STATUS_PLM_TEST = 0x1000000D;
inline constexpr uint32_t MP_STATUS_TIMER = 0x1000000E;
inline constexpr uint32_t MP_STATUS_OVERLAP_TEST = 0x1000000F;

}  // namespace station::texts
