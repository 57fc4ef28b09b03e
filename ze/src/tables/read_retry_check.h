#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The check of a read-retry table stored by the flash maker in the flash's one-time-programmable
// area (as the host decoded it): byte 0 sets S, byte 1 registers per set R, then copies of the
// S x R table, each followed by its bitwise inverse.
namespace ze {

inline constexpr size_t kRetryTableCopies = 8;

struct CheckedRetryTable {
  uint8_t sets = 0;
  uint8_t registers = 0;
  // With R = 10: the word of the first valid pair of the 16-byte head (little-endian).
  uint16_t head_word = 0;
  std::vector<uint8_t> table;  // S x R bytes, each register's first valid copy
};

// A byte of a copy is valid when it and its inverse XOR to 0xFF; a register is taken from the
// first copy where it is valid, searching at most kRetryTableCopies copies and never past
// `size`. With R = 10 a 16-byte head of four 16-bit pairs (word, inverse) comes first and one
// pair must be valid. Fails (reason named) for S or R zero, a missing valid pair, or a register
// without a valid copy inside the stored bytes.
bool CheckReadRetryTable(const uint8_t* stored, size_t size, CheckedRetryTable* out,
                         std::string* reason);

}  // namespace ze
