/*
 * Cuts a block list into controller-sized tables, turns each into big-endian bytes with a matching
 * unit selector, and plans the runs of the quick read compare. The functions keep no state, so
 * each result depends on the arguments alone.
 */
#include "writemodes/block_list_chunks.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace sorting {

std::vector<BlockListChunk> BlockListChunks(std::span<const uint16_t> list, uint32_t first,
                                            bool pairs, bool doubled) {
  std::vector<BlockListChunk> chunks;
  // What a table holds decides the count, so that the pairs of speed mode leave no block out.
  const uint32_t listed_per_chunk = pairs ? kBlockListChunkEntries / 2 : kBlockListChunkEntries;
  // A start position at or past the end of the list gives no tables.
  for (size_t index = first; index < list.size(); index += listed_per_chunk) {
    BlockListChunk chunk;
    chunk.first_index = static_cast<uint32_t>(index);
    const size_t end = std::min(list.size(), index + listed_per_chunk);
    for (size_t i = index; i < end; ++i) {
      if (!pairs) {
        chunk.blocks.push_back(list[i]);
        continue;
      }
      // Entry 100 becomes blocks 200 and 201 when doubled, otherwise 100 and 101.
      const uint32_t block = doubled ? uint32_t{list[i]} * 2 : list[i];
      chunk.blocks.push_back(static_cast<uint16_t>(block));
      chunk.blocks.push_back(static_cast<uint16_t>(block + 1));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<uint8_t> BlockListTable(std::span<const uint16_t> blocks) {
  std::vector<uint8_t> table(blocks.size() * 2);
  for (size_t i = 0; i < blocks.size(); ++i) platform::PutBe16(&table[2 * i], blocks[i]);
  return table;
}

int BlockListSelector(uint8_t units, uint32_t entries) {
  // For units 0x03 and 1024 entries, 1024 >> 7 is 8 and the result is 0x0803.
  return static_cast<int>(units | ((entries >> 7) & 0xFF) << 8);
}

std::vector<CompareRun> QuickCompareRuns(uint8_t quick_mode, uint32_t quick_number,
                                         std::span<const uint16_t> list, uint32_t support_length) {
  std::vector<CompareRun> runs;
  if (list.empty()) return runs;
  if (quick_mode != 0) {
    for (uint16_t block : list) runs.push_back({block, 1});
    return runs;
  }
  const uint32_t step = support_length == 0 ? 1 : support_length;
  for (uint32_t done = 0; done < quick_number; done += step) {
    // The last run is cut to what remains: 10 blocks in steps of 4 give runs of 4, 4 and 2.
    runs.push_back({list[0] + done, std::min(step, quick_number - done)});
  }
  return runs;
}

}  // namespace sorting
