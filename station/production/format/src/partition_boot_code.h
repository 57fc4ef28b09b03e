#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace station {

// The boot code area of a partition sector: bytes 0..445, before the four entries.
inline constexpr size_t kPartitionBootCodeSize = 446;

// Fills the area with the station's loader (the rest zero): it starts the active partition, and
// shows "Invalid partition table", "Error loading operating system" or "Missing operating
// system" when it cannot.
void PutPartitionBootCode(std::span<uint8_t, kPartitionBootCodeSize> code);

}  // namespace station
