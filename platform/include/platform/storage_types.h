#pragma once

#include <array>
#include <cstdint>

// The records of one SCSI pass-through request, shared by storage I/O, its backends and the
// simulator that answers them.
namespace platform {

enum class DataDirection : uint8_t { kNone, kIn, kOut };

// One SCSI pass-through request, direct: the data buffer is the caller's and is not copied.
struct PassThroughRequest {
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  uint8_t cdb_length = 16;
  DataDirection direction = DataDirection::kNone;
  uint32_t timeout_seconds = 10;
  uint32_t transfer_length = 0;
  void* data = nullptr;
  std::array<uint8_t, 16> cdb{};
  // Filled by the device: the SCSI status byte and the sense bytes it returned, and how many
  // bytes of the data phase it did not transfer (a short data-in leaves the tail unwritten).
  uint8_t scsi_status = 0;
  uint8_t sense_length = 0;
  std::array<uint8_t, 32> sense{};
  uint32_t residual = 0;
};

// SCSI status bytes.
inline constexpr uint8_t kScsiGood = 0x00;
inline constexpr uint8_t kScsiCheckCondition = 0x02;

}  // namespace platform
