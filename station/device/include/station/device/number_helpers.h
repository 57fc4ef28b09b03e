#pragma once

#include <cstdint>

// Small number helpers of the station program.
namespace station {

// The value with its bytes reversed.
uint16_t SwapEndian16(uint16_t value);
uint32_t SwapEndian32(uint32_t value);

// A hexadecimal text as "%X" reads it: leading blanks, an optional "0x" or "0X", then hex digits up
// to the first other character. 0 for a null text, a text without hex digits, or a value that does
// not fit in 32 bits.
uint32_t HexTextToInt(const char* text);

// value / divisor rounded up; 0 for a divisor of 0.
uint64_t CeilDiv64(uint64_t value, uint64_t divisor);
// value rounded up to a multiple of multiple; 0 for a multiple of 0 and when the result does not
// fit in 64 bits.
uint64_t RoundUp64(uint64_t value, uint64_t multiple);

}  // namespace station
