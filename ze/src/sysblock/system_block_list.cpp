/*
 * Decodes the system block list from a raw NFTL state record into entries. It walks fixed-size
 * slots and stops at the first one that cannot belong to the list, keeping the entries read so
 * far. The stopping reason is text for the caller and does not mark the result as failed.
 */
#include "sysblock/system_block_list.h"

#include "platform/byte_order.h"

namespace ze {

std::vector<SystemBlockEntry> ReadSystemBlockList(const uint8_t* nftl_state, size_t size,
                                                  std::string* end) {
  std::vector<SystemBlockEntry> entries;
  std::string why = "the list area is full";
  for (size_t n = 0; n < kMaxSystemBlockEntries; ++n) {
    const size_t at = kSystemBlockListOffset + n * kSystemBlockEntrySize;
    // The whole entry must fit before a byte of it is read: entry 1 takes bytes 24 to 29, so it
    // needs a size of at least 30. A null record ends the list at entry 0.
    if (nftl_state == nullptr || at + kSystemBlockEntrySize > size) {
      why = "the state record ends at entry " + std::to_string(n);
      break;
    }
    const uint8_t* e = nftl_state + at;
    if (e[0] == kSystemBlockListEnd) {
      why = "end marker at entry " + std::to_string(n);
      break;
    }
    SystemBlockEntry entry;
    entry.device = e[0];
    entry.block = platform::GetBe16(e + 1);
    entry.linf_page = platform::GetBe16(e + 3);
    entry.sector_offset = e[5];
    const size_t next = at + kSystemBlockEntrySize;
    // Only one byte of the following slot is needed, so that slot may be cut off or be the end
    // marker; its first byte is taken as stored.
    const bool has_next = n + 1 < kMaxSystemBlockEntries && next < size;
    entry.next_device = has_next ? nftl_state[next] : kSystemBlockListEnd;
    // An equal block number ends the list too, so no block appears twice in the result.
    if (!entries.empty() && entry.block <= entries.back().block) {
      why = "entry " + std::to_string(n) + " names block " + std::to_string(entry.block) +
            ", not after block " + std::to_string(entries.back().block);
      break;
    }
    entries.push_back(entry);
  }
  if (end != nullptr) *end = why;
  return entries;
}

}  // namespace ze
