#pragma once

#include <cstdint>
#include <vector>

namespace sorting {

// What the initial-defect scan asks of the controller: the pages of each block whose factory
// mark it reads, and how it reads them.
struct ScanPlan {
  std::vector<uint16_t> pages;  // in the order the scan options list them
  uint8_t flags = 0;
  uint8_t value = 0;
  // The page list as the controller takes it: big-endian 16-bit page numbers.
  std::vector<uint8_t> PageListBytes() const;
};

// Bits of the scan options (settings byte 85) and of the scan flags the controller takes.
namespace scan {
inline constexpr uint8_t kOptionFirstPage = 0x80;
inline constexpr uint8_t kOptionSecondPage = 0x40;
inline constexpr uint8_t kOptionLastPage = 0x20;
inline constexpr uint8_t kOptionSecondLastPage = 0x10;
inline constexpr uint8_t kOptionValueA = 0x08;
inline constexpr uint8_t kOptionValueB = 0x04;
inline constexpr uint8_t kOptionDataByte = 0x02;
inline constexpr uint8_t kOptionEveryPage = 0x01;

inline constexpr uint8_t kFlagValueA = 0x01;
inline constexpr uint8_t kFlagValueB = 0x02;
inline constexpr uint8_t kFlagTlc = 0x08;
inline constexpr uint8_t kFlagSpareByte = 0x20;
inline constexpr uint8_t kFlagDataByte = 0x40;
inline constexpr uint8_t kFlagEveryPage = 0x80;
}  // namespace scan

// The plan of scan options `options`: a TLC flash counts its pages in word lines, (pages + 2) / 3
// of them. A page number the block does not have (the last pages of a one-page block) is left
// out.
ScanPlan BuildScanPlan(uint8_t options, uint16_t pages_per_block, bool tlc, uint8_t value_a,
                       uint8_t value_b);

// Adds to `defects` every block k below `blocks` whose bit is set in the scan bitmap, where block
// k of a die starting at table block `first_block` is bit k mod 8 of byte first_block / 8 + k / 8.
// False when the bitmap is too short to hold the die's bits (nothing is added then).
bool AddMarkedBlocks(const std::vector<uint8_t>& bitmap, uint32_t first_block, uint32_t blocks,
                     std::vector<uint16_t>* defects);

// With three planes the fourth block of every group of four is not used: blocks 3, 7, 11, ...
// below `blocks` go to `defects`.
void AddUnusedPlaneBlocks(uint32_t blocks, std::vector<uint16_t>* defects);

}  // namespace sorting
