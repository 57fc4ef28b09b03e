#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The system block list of the table build's NFTL state record: 6-byte entries from byte 18
// {device (chip enable), big-endian block, big-endian LINF page, sector offset}, at most eight.
namespace ze {

inline constexpr size_t kSystemBlockListOffset = 18;
inline constexpr size_t kSystemBlockEntrySize = 6;
inline constexpr size_t kMaxSystemBlockEntries = 8;
inline constexpr uint8_t kSystemBlockListEnd = 0xFF;
static_assert(kSystemBlockListOffset + kMaxSystemBlockEntries * kSystemBlockEntrySize == 66,
              "the list ends where the erase-by-plane words begin");

struct SystemBlockEntry {
  uint8_t device = 0;
  uint16_t block = 0;
  uint16_t linf_page = 0;
  uint8_t sector_offset = 0;
  // The first byte of the entry after this one as stored (255 after the eighth).
  uint8_t next_device = kSystemBlockListEnd;
  bool operator==(const SystemBlockEntry&) const = default;
};

// The entries in order. The list ends at an entry whose device byte is the 255 marker, after the
// eighth entry, or at an entry whose block does not follow the block before it (the table build
// reserves the blocks in increasing order; anything else is no entry of the list). `end` (may be
// null) says why the list ended.
std::vector<SystemBlockEntry> ReadSystemBlockList(const uint8_t* nftl_state, size_t size,
                                                  std::string* end);

}  // namespace ze
