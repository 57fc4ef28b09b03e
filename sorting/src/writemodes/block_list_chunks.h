#pragma once

#include <cstdint>
#include <span>
#include <vector>

// How the write modes and the quick read compare cut up the run's block list.
namespace sorting {

// A block-list table holds at most this many block numbers.
inline constexpr uint32_t kBlockListChunkEntries = 1024;

// One block-list table: the list position of its first listed block and the block numbers it
// sends.
struct BlockListChunk {
  uint32_t first_index = 0;
  std::vector<uint16_t> blocks;
};

// The run's block list from position `first`, in tables of at most 1,024 numbers. With `pairs`
// (speed mode) each listed block stands for two: the entry (doubled when `doubled`, i.e. without
// a gap flag) and the block after it, so a table holds 512 listed blocks. Every listed block from
// `first` on lands in exactly one table.
std::vector<BlockListChunk> BlockListChunks(std::span<const uint16_t> list, uint32_t first,
                                            bool pairs, bool doubled);

// Set Table kind 5: the numbers as 16-bit big-endian words.
std::vector<uint8_t> BlockListTable(std::span<const uint16_t> blocks);

// The unit selector of a block-list table: the selected units in its low byte, bits 7-15 of the
// table's entry count in its second byte.
int BlockListSelector(uint8_t units, uint32_t entries);

// One read-compare operation of the quick read compare: `count` blocks from `start`.
struct CompareRun {
  uint32_t start = 0;
  uint32_t count = 0;
  bool operator==(const CompareRun&) const = default;
};
// The quick read compare's operations: quick mode 0 reads `quick_number` consecutive blocks from
// the list's first block in runs of at most `support_length` (one block a run when it is 0);
// every other mode reads each listed block in a run of its own.
std::vector<CompareRun> QuickCompareRuns(uint8_t quick_mode, uint32_t quick_number,
                                         std::span<const uint16_t> list, uint32_t support_length);

}  // namespace sorting
