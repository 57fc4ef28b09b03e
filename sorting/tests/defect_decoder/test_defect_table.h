#pragma once

#include <cstdint>
#include <vector>

// The defect table format of the tests' stand-in decoder (test_defect_decoder.cpp).
namespace test_table {

inline constexpr char kMagic[8] = {'D', 'E', 'F', 'E', 'C', 'T', 'T', 'B'};

// The page a drive maker would write: the table, every byte inverted as the flash keeps it,
// 0xFF (0x00 once inverted) after it.
inline std::vector<uint8_t> FlashPage(const std::vector<uint16_t>& bad_blocks, size_t page_size) {
  std::vector<uint8_t> table(page_size, 0);
  size_t at = 0;
  for (char c : kMagic) table[at++] = static_cast<uint8_t>(c);
  table[at++] = static_cast<uint8_t>(bad_blocks.size() >> 8);
  table[at++] = static_cast<uint8_t>(bad_blocks.size());
  for (uint16_t block : bad_blocks) {
    table[at++] = static_cast<uint8_t>(block >> 8);
    table[at++] = static_cast<uint8_t>(block);
  }
  for (uint8_t& byte : table) byte = static_cast<uint8_t>(~byte);
  return table;
}

}  // namespace test_table
