#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/drive_config.h"

// The capacity the controller takes from the ECC blocks the host sends, kept beside the flash in
// the drive folder, and the disk size the booted drive presents (device_choices.h, "Boot from
// the system block").
namespace sim::boot {

// The capacity word of `record` when it is an ECC block (30 bytes with byte 3 21, or 32 with
// byte 3 25) whose capacity is not 0; nullopt for every other parameter block.
std::optional<uint32_t> EccBlockCapacity(std::span<const uint8_t> record);

// The capacity of the last captured ECC block in the drive folder; nullopt when none was.
std::optional<uint32_t> CapturedCapacity(const std::string& folder);

// The logical blocks the booted drive of `config` in `folder` presents when it is opened.
uint32_t BootedSectors(const std::string& folder, const DriveConfig& config);

}  // namespace sim::boot
