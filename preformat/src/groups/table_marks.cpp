/*
 * Sets and reads the bad marks of blocks, and locates page maps, inside the raw table arrays of
 * one CE. Two helpers turn a block number into a byte position, one for the block mapping pages
 * and one for the PGT slots; marking and reading share them, so a mark is read back from the place
 * it was written. A position outside the maps makes the marking functions do nothing.
 */
#include "groups/table_marks.h"

namespace preformat {

namespace {

// In the fallback only the offsets come from group 0. Callers still index blockMapping with the
// group they were asked for, so the mark lands in that group's own array.
const IdbtDescriptor::Group* MappingSource(const IdbtDescriptor& d, int group) {
  if (group < 0 || group >= PREFORMAT_MAX_PAGE_GROUPS) return nullptr;
  const IdbtDescriptor::Group& own = d.groups[static_cast<size_t>(group)];
  return own.mappingPage == IdbtDescriptor::kNoPage ? &d.groups[0] : &own;
}

// Where `block`'s bit of a group's block map lies in its mapping page; false past the page or
// the CE's blocks.
bool MappingBit(const IdbtDescriptor& d, int group, uint32_t block, size_t* byte) {
  const IdbtDescriptor::Group* source = MappingSource(d, group);
  if (source == nullptr || block >= d.blockCount) return false;
  *byte = size_t{source->blockMapOffset} + block / 8;
  return *byte < TableImage::kBlockMappingBytes;
}

// Where `block`'s nibble lies in the PGT slots: a window of twice the page length of blocks per
// PGT page, as the load reads them.
bool PgtByte(const IdbtDescriptor& d, uint32_t block, size_t* at) {
  // A zero page length would divide by zero below.
  if (d.pgtPageLength == 0) return false;
  // Two blocks share a byte, so a page length of 4,096 covers 8,192 blocks per slot: block 10001
  // lies in byte 904 of slot 1, in the high nibble.
  const size_t slot = block / 2 / d.pgtPageLength;
  if (slot >= d.pgtPageCount || slot >= TableImage::kPgtBytes / TableImage::kPgtSlotBytes)
    return false;
  *at = TableImage::kPgtSlotBytes * slot + block / 2 % d.pgtPageLength;
  return true;
}

}  // namespace

void MarkLdbtBlock(TableImage::Ce& image, uint32_t block) {
  if (block / 8 >= image.badBlockBitmap.size()) return;
  image.badBlockBitmap[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
}

bool LdbtBlockBad(const TableImage::Ce& image, uint32_t block) {
  if (block / 8 >= image.badBlockBitmap.size()) return false;
  return (image.badBlockBitmap[block / 8] >> (block % 8) & 1) != 0;
}

void MarkMappingBlock(TableImage::Ce& image, const IdbtDescriptor& descriptor, int group,
                      uint32_t block) {
  size_t byte = 0;
  if (!MappingBit(descriptor, group, block, &byte)) return;
  image.blockMapping[static_cast<size_t>(group)][byte] |= static_cast<uint8_t>(1u << (block % 8));
}

bool MappingBlockBad(const TableImage::Ce& image, const IdbtDescriptor& descriptor, int group,
                     uint32_t block) {
  size_t byte = 0;
  // A block outside the map reads as not bad here, whereas PgtNibble answers 0xF for one.
  if (!MappingBit(descriptor, group, block, &byte)) return false;
  return (image.blockMapping[static_cast<size_t>(group)][byte] >> (block % 8) & 1) != 0;
}

void MarkPgtBlock(TableImage::Ce& image, const IdbtDescriptor& descriptor, uint32_t block) {
  size_t at = 0;
  if (!PgtByte(descriptor, block, &at)) return;
  // The OR leaves the nibble of the neighbouring block as it was.
  image.pgt[at] |= static_cast<uint8_t>(block % 2 ? 0xF0 : 0x0F);
}

uint8_t PgtNibble(const TableImage::Ce& image, const IdbtDescriptor& descriptor, uint32_t block) {
  size_t at = 0;
  if (!PgtByte(descriptor, block, &at)) return 0xF;
  return static_cast<uint8_t>(block % 2 ? image.pgt[at] >> 4 : image.pgt[at] & 0x0F);
}

std::span<uint8_t> GroupPageMap(TableImage::Ce& image, const IdbtDescriptor& descriptor,
                                int group) {
  const IdbtDescriptor::Group* source = MappingSource(descriptor, group);
  const size_t bytes = (descriptor.pagesPerBlock + 7u) / 8;
  // The page map starts at sectorMapBytes, an offset taken from the descriptor, so its end is
  // checked before a span is formed.
  if (source == nullptr || bytes == 0 ||
      size_t{source->sectorMapBytes} + bytes > TableImage::kBlockMappingBytes)
    return {};
  // The span points into the image: writes through it change the table, and it must not outlive
  // the image.
  return {image.blockMapping[static_cast<size_t>(group)].data() + source->sectorMapBytes, bytes};
}

std::span<const uint8_t> GroupPageMap(const TableImage::Ce& image, const IdbtDescriptor& descriptor,
                                      int group) {
  // The cast only reuses the overload above, which writes nothing, and the result is const again.
  return GroupPageMap(const_cast<TableImage::Ce&>(image), descriptor, group);
}

uint32_t PlaneGroupBlocks(int planes) {
  return planes <= 1 ? 1 : 2;
}

}  // namespace preformat
