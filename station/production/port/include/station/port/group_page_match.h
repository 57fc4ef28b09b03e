#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hollin.h"

// What the group page test concludes from the program times of one block.
namespace station::port {

// The group page types the test weighs for a flash: those of 1 to 19 whose table has its pages
// per block, in ascending order.
std::vector<uint32_t> GroupPageCandidates(uint32_t pages_per_block);

// The first candidate whose group A pages all program no slower than the block's average (the
// times' own, one per page): fewer than one in a hundred of the block's pages may be slower. 0
// when none matches or there are no times.
uint32_t MatchGroupPageType(std::span<const uint16_t> times, std::span<const uint32_t> candidates);

// Whether the tested type replaces the database's in the production parameters: for the Intel
// and Micron parts whose tables the database is known to get wrong, or when the station's group
// page test flag is 3.
bool TakesTestedGroupPageType(const HLN_FLASH_INFO& flash, uint32_t test_flag);

}  // namespace station::port
