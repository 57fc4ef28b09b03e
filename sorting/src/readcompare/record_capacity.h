#pragma once

#include <cstdint>

namespace sorting {

// Capacities in 512-byte sectors read from a table header page (the 1P table at the head of a
// result record, the 2P table 0x7000 bytes further). A group counts only while it is in use.
uint32_t GroupCapacityInUse(const uint8_t* header, int group);
// The first two groups summed.
uint32_t SummedGroups(const uint8_t* header);
// The usable capacity of the unit (header word at 263).
uint32_t UnitCapacity(const uint8_t* header);

}  // namespace sorting
