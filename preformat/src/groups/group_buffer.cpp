/*
 * Reads and writes the block map, page bitmap, bit count and page list held in a raw byte buffer
 * that belongs to the caller. The accessors go straight to fixed offsets without looking at the
 * buffer's size, so Valid() must hold before they are called.
 */
#include "groups/group_buffer.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace preformat {

using namespace group_buffer;

std::span<uint8_t> GroupBufferView::BlockMap() {
  return {buffer_.data() + kBlockMapOffset, kBlockMapBytes};
}

std::span<uint8_t> GroupBufferView::PageBitmap() {
  return {buffer_.data() + kPageBitmapOffset, kPageBitmapBytes};
}

uint16_t GroupBufferView::BitCount() const {
  return platform::GetLe16(buffer_.data() + kBitCountOffset);
}

void GroupBufferView::SetBitCount(uint16_t bits) {
  platform::PutLe16(buffer_.data() + kBitCountOffset, bits);
}

uint16_t GroupBufferView::ListCount() const {
  return platform::GetLe16(buffer_.data() + kListCountOffset);
}

uint16_t GroupBufferView::ListEntry(size_t i) const {
  // The count comes from the buffer's bytes and may exceed the table, so the index is held to both
  // limits.
  if (i >= kListEntries || i >= ListCount()) return 0xFFFF;
  return platform::GetLe16(buffer_.data() + kListOffset + 2 * i);
}

void GroupBufferView::SetList(std::span<const uint16_t> pages) {
  const size_t count = std::min(pages.size(), kListEntries);
  // Writes every slot, so entries of a longer earlier list do not survive behind the new count.
  for (size_t i = 0; i < kListEntries; ++i)
    platform::PutLe16(buffer_.data() + kListOffset + 2 * i, i < count ? pages[i] : 0xFFFF);
  platform::PutLe16(buffer_.data() + kListCountOffset, static_cast<uint16_t>(count));
}

void GroupBufferView::MarkBlock(uint32_t block) {
  if (block / 8 >= kBlockMapBytes) return;
  // Block 19 sets bit 3 of byte 2.
  buffer_[kBlockMapOffset + block / 8] |= static_cast<uint8_t>(1u << (block % 8));
}

bool GroupBufferView::BlockMarked(uint32_t block) const {
  if (block / 8 >= kBlockMapBytes) return false;
  return (buffer_[kBlockMapOffset + block / 8] >> (block % 8) & 1) != 0;
}

}  // namespace preformat
