#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The page tables the engine sends with Set Table kind 1: one bit per page of a block (bit p mod
// 8 of byte p / 8), a set bit leaving the page out of the write and the compare.
namespace sorting {

// The page groups of a flash type's pairing rules, each list in the rule's order without its
// 0xFFFF placeholders and pages past the block. `kind` is 2 or 3, 0 without a rule (type 0 and
// unknown types; `a` then holds every page).
struct PageGroups {
  int kind = 0;
  std::vector<uint16_t> a;
  std::vector<uint16_t> b;
  std::vector<uint16_t> c;
};
PageGroups PageGroupsOf(int flash_type, uint32_t pages_per_block);

// (pages + 7) / 8 zero bytes: every page written and compared.
std::vector<uint8_t> ZeroPageTable(uint32_t pages_per_block);
// Every bit set, then the bit of every listed page below `pages_per_block` cleared.
std::vector<uint8_t> PageTableOf(uint32_t pages_per_block, std::span<const uint16_t> kept);

// The pages the partial-block table keeps: `partial_pages` group-A pages, a third from the
// start, a third around the middle and the rest from the end of the list, then the block's last
// page. False when `partial_pages` is 0 or above the group-A pages.
bool PartialBlockPages(const PageGroups& groups, uint32_t pages_per_block, uint32_t partial_pages,
                       std::vector<uint16_t>* pages);

// The pages per block that `trim_capacity_mb` takes across the drive; 0 when a divisor is 0.
uint32_t Level8LeftOutPages(uint32_t trim_capacity_mb, uint32_t banks, uint32_t channels,
                            uint32_t physical_blocks, uint32_t page_size);
// The pages the level-8 table keeps: `pages_per_block` - `left_out` pages in the order group A,
// B, C (without a rule: pages from 0 up). False when the block has fewer pages than `left_out`.
bool Level8Pages(const PageGroups& groups, uint32_t pages_per_block, uint32_t left_out,
                 std::vector<uint16_t>* pages);

// The pages the factory mark writes: the first two and the last two of the block.
std::vector<uint16_t> FactoryMarkPages(uint32_t pages_per_block);

// The counts of one pretest block. `result` is the single-block test's page bitmap (bit set =
// bad page) of a run with every page written.
struct DisturbanceCounts {
  uint32_t ga = 0;  // good pages with only group A written
  uint32_t ag = 0;  // good pages with every page written, group B counted bad
  uint32_t gb = 0;  // group-B pages the compare had not yet marked bad
};
// Marks every group-B page bad in `result` and returns how many were not bad yet.
uint32_t MarkPagesBad(std::span<uint8_t> result, std::span<const uint16_t> pages);
// The clear bits among the first `pages_per_block` of `result`.
uint32_t GoodPages(std::span<const uint8_t> result, uint32_t pages_per_block);
// A block shows disturbance when writing the other pages cost group A more than four good pages:
// GA nonzero and AG below GA - 4, compared signed so that a small GA never wraps.
bool ShowsDisturbance(const DisturbanceCounts& counts);

}  // namespace sorting
