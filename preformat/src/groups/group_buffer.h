#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "build/context.h"

namespace preformat {

// The layout of one of the context's per-group buffers (CPreformatContext::GroupBuffers). A
// buffer is zero-filled when the build takes it: every block in use, an empty page list. All
// multi-byte fields little-endian.
//
//   0      2,048 bytes  block map: one bit per block (bit b % 8 of byte b / 8), set = not used
//   2,048  512 bytes    page bitmap: one bit per page of a block, set = not in the group's map
//   2,560  16-bit       page bitmap's bit count (the pages per block it covers)
//   2,562  16-bit       page list count
//   2,564  1,024 x 16   page list: the group's usable pages ascending, 0xFFFF after the count
namespace group_buffer {
inline constexpr size_t kBlockMapOffset = 0;
inline constexpr size_t kBlockMapBytes = 2048;
inline constexpr size_t kPageBitmapOffset = 2048;
inline constexpr size_t kPageBitmapBytes = 512;
inline constexpr size_t kBitCountOffset = 2560;
inline constexpr size_t kListCountOffset = 2562;
inline constexpr size_t kListOffset = 2564;
inline constexpr size_t kListEntries = 1024;
inline constexpr size_t kUsedBytes = kListOffset + 2 * kListEntries;
static_assert(kPageBitmapOffset == kBlockMapOffset + kBlockMapBytes);
static_assert(kBitCountOffset == kPageBitmapOffset + kPageBitmapBytes);
static_assert(kUsedBytes == 4612);
static_assert(kUsedBytes <= CPreformatContext::kGroupBufferBytes);
}  // namespace group_buffer

// Typed access to one group buffer. The buffer must hold at least group_buffer::kUsedBytes
// (Valid() says whether it does); every accessor is bounded by the layout.
class GroupBufferView {
 public:
  explicit GroupBufferView(std::vector<uint8_t>& buffer) : buffer_(buffer) {}

  bool Valid() const { return buffer_.size() >= group_buffer::kUsedBytes; }

  std::span<uint8_t> BlockMap();
  std::span<uint8_t> PageBitmap();
  uint16_t BitCount() const;
  void SetBitCount(uint16_t bits);
  uint16_t ListCount() const;
  // Entry i of the page list (0xFFFF past the list).
  uint16_t ListEntry(size_t i) const;
  // Replaces the list: `pages` (at most kListEntries are kept), the rest 0xFFFF, count set.
  void SetList(std::span<const uint16_t> pages);

  // Marks `block` as not used in the block map; blocks past the map are ignored.
  void MarkBlock(uint32_t block);
  bool BlockMarked(uint32_t block) const;

 private:
  std::vector<uint8_t>& buffer_;
};

}  // namespace preformat
