#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The host's decoding of the read-retry table a Hynix flash keeps in its one-time-programmable
// area, as the device library reads it and hands it over. The decoded table is written as the
// library stores it: the values, then the same values bit-inverted.
namespace station::port {

// Read-retry types (flash identification byte 91) whose table the host decodes.
inline constexpr uint8_t kRetryTypeAlpha = 0x11;
inline constexpr uint8_t kRetryTypeBeta = 0x12;
inline constexpr uint8_t kRetryTypeWide = 0x15;

// Type 0x15: a 16-byte head, then eight copies of 32 values each followed by their inverses.
inline constexpr size_t kWideRetryHead = 16;
inline constexpr size_t kWideRetryValues = 32;
inline constexpr size_t kWideRetryInput = kWideRetryHead + 8 * 2 * kWideRetryValues;  // 528
// Types 0x11 and 0x12: 2 bytes, then up to eight copies of 64 values and their 64 inverses.
inline constexpr size_t kRetryHead = 2;
inline constexpr size_t kRetryValues = 64;
inline constexpr size_t kRetryCopies = 8;
inline constexpr size_t kRetryInput = kRetryHead + kRetryCopies * 2 * kRetryValues;  // 1026

// The values a type 0x11/0x12 table takes where no copy of a value is valid.
const std::array<uint8_t, kRetryValues>& DefaultRetryTable();

// Decodes `input` by `type` into `output` (at least twice the values: 64 bytes for 0x15, 128 for
// 0x11/0x12) and sets the sets and registers per set. False for another type, an input or output
// too small, and for a type 0x15 input that is erased (all 0xFF), blank (all 0x00) or has a value
// bit its copies and their inverses leave undecided. A type 0x11/0x12 input that is erased or
// blank, or whose copies give fewer than two values, is true with no table: sets and registers 0,
// nothing written.
bool DecodeReadRetryTable(uint8_t type, const uint8_t* input, size_t input_length, uint8_t* sets,
                          uint8_t* registers, uint8_t* output, size_t output_capacity);

}  // namespace station::port
