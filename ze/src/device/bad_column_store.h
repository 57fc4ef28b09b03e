#pragma once

#include <cstddef>
#include <optional>

namespace ze {

// Where the table build keeps each bad-column list: in the controller's register table, 16 KB
// per die, 4 KB per chip enable (four of them) and 1 KB per plane (four of them), each list a
// big-endian count word and then the columns.
inline constexpr size_t kBadColumnStoreDieBytes = 16 * 1024;
inline constexpr size_t kBadColumnStoreChipEnableBytes = 4 * 1024;
inline constexpr size_t kBadColumnStorePieceBytes = 1024;
inline constexpr size_t kBadColumnStoreChipEnables = 4;
inline constexpr size_t kBadColumnStorePlanes = 4;

// The offset of one list in a store of `store_size` bytes; nothing when the store has no place
// for it.
inline std::optional<size_t> BadColumnStoreOffset(size_t die, size_t bank, size_t plane,
                                                  size_t store_size) {
  if (bank >= kBadColumnStoreChipEnables || plane >= kBadColumnStorePlanes) return std::nullopt;
  const size_t at = die * kBadColumnStoreDieBytes + bank * kBadColumnStoreChipEnableBytes +
                    plane * kBadColumnStorePieceBytes;
  if (at + kBadColumnStorePieceBytes > store_size) return std::nullopt;
  return at;
}

}  // namespace ze
