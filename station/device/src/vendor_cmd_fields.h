#pragma once

#include <cstdint>
#include <string_view>

#include "sortcmd/vendor_command_block.h"

// Module tags and the length fields of the vendor commands, shared by the command files of
// CVendorCmdDevice.
namespace station::vendor_cmd {

inline constexpr std::string_view kInquTag = "INQU";
inline constexpr std::string_view kExecTag = "EXEC";
inline constexpr std::string_view kTepfTag = "TEPF";
inline constexpr std::string_view kLedcTag = "LEDC";
inline constexpr std::string_view kNandTag = "NAND";
inline constexpr std::string_view kNftlTag = "NFTL";
inline constexpr std::string_view kPmTag = "P.M.";
inline constexpr std::string_view kZefeTag = "ZEFE";
inline constexpr std::string_view kCpldTag = "CPLD";
inline constexpr std::string_view kMpsvTag = "MPSV";

inline constexpr size_t kLengthOffset = 8;
inline constexpr size_t kLongLengthOffset = 6;
inline constexpr uint32_t kSectorSize = 512;

constexpr uint8_t Low8(uint32_t value) {
  return static_cast<uint8_t>(value);
}

// "bytes": the low 16 bits of the length, big-endian in bytes 8..9.
constexpr void PutBytesLength(vendor::VendorCommandBlock& block, uint32_t length) {
  vendor::PutBlockBe16(block, kLengthOffset, length);
}
// "sectors": whole 512-byte sectors, big-endian in bytes 8..9; a length below one sector is 0.
constexpr void PutSectorsLength(vendor::VendorCommandBlock& block, uint32_t length) {
  vendor::PutBlockBe16(block, kLengthOffset, length / kSectorSize);
}
// "long": the whole length, big-endian in bytes 6..9.
constexpr void PutLongLength(vendor::VendorCommandBlock& block, uint32_t length) {
  vendor::PutBlockBe32(block, kLongLengthOffset, length);
}

// The mode field of the mode-switch commands: 1, 2, 3 give 0x20, 0x40, 0x60; 0 gives none.
constexpr uint8_t ModeBits(uint8_t mode) {
  return static_cast<uint8_t>((mode & 3) << 5);
}

}  // namespace station::vendor_cmd
