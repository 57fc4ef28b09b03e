#pragma once

#include <cstdint>
#include <string>

// The page groups of the chips' true group page type ([nand] group_page_type), by the outside
// group page table library: which group each page of a block belongs to.
namespace sim {

// The group of `page` (0 A, 1 B, 2 C) under group page type `type`; 0 for type 0 and for a page
// the type does not have.
uint32_t PageGroupOf(uint32_t type, uint32_t page);

// Type 0, or a known type whose blocks have `pages_per_block` pages.
bool CheckPageGroupType(uint32_t type, uint32_t pages_per_block, std::string* reason);

}  // namespace sim
