/*
 * Turns a read-retry mode code into a list of register addresses with the delta for each. The mode
 * picks one of four constant tables, and its entries are copied into records in table order. Any
 * other mode gives an empty table, not an error.
 */
#include "flash/enhance_program_table.h"

#include <array>
#include <span>
#include <utility>

namespace ze {

namespace {

using Entry = std::pair<uint8_t, uint8_t>;  // register address, delta

constexpr std::array<Entry, 5> kMode3 = {
    {{0xA4, 0x25}, {0xA5, 0x25}, {0xB0, 0x25}, {0xB1, 0x25}, {0xC9, 0x01}}};
constexpr std::array<Entry, 5> kMode4 = {
    {{0xA0, 0x26}, {0xA1, 0x26}, {0xB0, 0x26}, {0xB1, 0x26}, {0xC9, 0x01}}};
constexpr std::array<Entry, 4> kMode17 = {{{0xB0, 0x0A}, {0xB1, 0x0A}, {0xA0, 0x0A}, {0xA1, 0x0A}}};
constexpr std::array<Entry, 4> kMode18 = {{{0xA0, 0x0A}, {0xA1, 0x0A}, {0xA7, 0x0A}, {0xA8, 0x0A}}};

// The spans point at constants of static lifetime, so they stay valid after the return.
std::span<const Entry> EntriesOf(uint8_t mode) {
  switch (mode) {
    case 3:
      return kMode3;
    case 4:
      return kMode4;
    case 17:
      return kMode17;
    case 18:
      return kMode18;
    default:
      return {};
  }
}

}  // namespace

EnhanceProgramTable EnhanceProgramTable::ForMode(uint8_t read_retry_mode) {
  EnhanceProgramTable table;
  for (const auto& [address, delta] : EntriesOf(read_retry_mode)) {
    // For mode 3 the first record is {0xA4, 0, 0x25, 0}.
    table.records_.push_back(EnhanceProgramRecord{address, 0, delta, 0});
  }
  return table;
}

}  // namespace ze
