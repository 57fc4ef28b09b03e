/*
 * Locates, reads and marks blocks in a CE's defect maps: two bitmaps with one bit per block, and
 * the PGT with four bits per block. The locating functions turn a descriptor's offsets into a
 * bounded span or byte index, or report that the place does not exist. Readers then answer bad and
 * writers do nothing, so a missing map never makes a block look good.
 */
#include "tables/block_maps.h"

#include <algorithm>
#include <tuple>

namespace preformat {

namespace {

// Callers check `group` against the image's mapping pages, one a descriptor group.
static_assert(std::tuple_size_v<decltype(IdbtDescriptor::groups)> ==
              std::tuple_size_v<decltype(TableImage::Ce::blockMapping)>);

// Only the offsets are borrowed from group 0; the callers still apply them to the group's own
// mapping page.
const IdbtDescriptor::Group& MapSource(const IdbtDescriptor& d, size_t group) {
  const IdbtDescriptor::Group& e = d.groups[group];
  return e.mappingPage == IdbtDescriptor::kNoPage ? d.groups[0] : e;
}

// Where a block's nibble lies in the CE's PGT slots, or false when no PGT page holds it.
bool NibbleAt(const IdbtDescriptor& d, uint32_t block, size_t* byte) {
  // Has to come before the division below.
  if (d.pgtPageLength == 0) return false;
  // Block 8195 with 4,096-byte PGT pages is nibble byte 4097, so slot 1, byte 1. Being odd, it
  // uses the high nibble.
  const size_t slot = block / 2 / d.pgtPageLength;
  if (slot >= d.pgtPageCount || slot >= TableImage::kPgtBytes / TableImage::kPgtSlotBytes ||
      d.pgtPageLength > TableImage::kPgtSlotBytes)
    return false;
  *byte = TableImage::kPgtSlotBytes * slot + block / 2 % d.pgtPageLength;
  return true;
}

}  // namespace

int PlanesInUse(const PreFormatInfo& info, const ReadNftlStateInfo& state) {
  if (info.forceOnePlane != 0 || state.pageGroup[0].Is2pPG == 0) return 1;
  return GroupStep(info.numberOfPlanes);
}

int GroupStep(int planes) {
  if (planes >= 4) return 2;
  // A count of 0 or less becomes 1, so a loop stepping by the result moves on.
  return planes < 1 ? 1 : planes;
}

bool BlockBad(std::span<const uint8_t> bitmap, uint32_t block) {
  if (block / 8 >= bitmap.size()) return true;
  return (bitmap[block / 8] >> (block % 8) & 1) != 0;
}

void MarkBlockBad(std::span<uint8_t> bitmap, uint32_t block) {
  if (block / 8 < bitmap.size()) bitmap[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
}

// Does not round `first` down, so callers pass the start of the plane group.
bool GroupBad(std::span<const uint8_t> bitmap, uint32_t first, int planes) {
  for (uint32_t b = first; b < first + static_cast<uint32_t>(planes); ++b)
    if (BlockBad(bitmap, b)) return true;
  return false;
}

void MarkGroupBad(std::span<uint8_t> bitmap, uint32_t first, int planes) {
  for (uint32_t b = first; b < first + static_cast<uint32_t>(planes); ++b) MarkBlockBad(bitmap, b);
}

std::span<uint8_t> BmtBitmap(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group) {
  if (group >= ce.blockMapping.size() || d.blockCount == 0) return {};
  auto& page = ce.blockMapping[group];
  const size_t offset = MapSource(d, group).blockMapOffset;
  if (offset >= page.size()) return {};
  // Rounds up to whole bytes, 2,048 blocks giving 256 and 2,049 giving 257, then cuts the map at
  // the end of the page.
  const size_t bytes = std::min<size_t>((d.blockCount - 1u) / 8 + 1, page.size() - offset);
  return {page.data() + offset, bytes};
}

std::span<const uint8_t> BmtBitmap(const TableImage::Ce& ce, const IdbtDescriptor& d,
                                   size_t group) {
  // The cast only shares the lookup; the result leaves as a span of const bytes.
  return BmtBitmap(const_cast<TableImage::Ce&>(ce), d, group);
}

std::span<uint8_t> GroupPageMap(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group) {
  if (group >= ce.blockMapping.size()) return {};
  const size_t offset = MapSource(d, group).sectorMapBytes;
  const size_t bytes = (d.pagesPerBlock + 7u) / 8;
  auto& page = ce.blockMapping[group];
  if (bytes == 0 || offset + bytes > page.size()) return {};
  return {page.data() + offset, bytes};
}

std::span<const uint8_t> GroupPageMap(const TableImage::Ce& ce, const IdbtDescriptor& d,
                                      size_t group) {
  return GroupPageMap(const_cast<TableImage::Ce&>(ce), d, group);
}

uint8_t PgtNibble(const TableImage::Ce& ce, const IdbtDescriptor& d, uint32_t block) {
  size_t byte = 0;
  if (!NibbleAt(d, block, &byte)) return 0xF;
  return static_cast<uint8_t>(block % 2 ? ce.pgt[byte] >> 4 : ce.pgt[byte] & 0x0F);
}

void SetPgtNibble(TableImage::Ce& ce, const IdbtDescriptor& d, uint32_t block, uint8_t value) {
  size_t byte = 0;
  if (!NibbleAt(d, block, &byte)) return;
  uint8_t& b = ce.pgt[byte];
  b = block % 2 ? static_cast<uint8_t>((b & 0x0F) | (value & 0x0F) << 4)
                : static_cast<uint8_t>((b & 0xF0) | (value & 0x0F));
}

// Each map checks its own bounds: a block past the end of one is still marked in the others.
void MarkGroupBadEverywhere(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group,
                            uint32_t first, int planes) {
  MarkGroupBad(ce.badBlockBitmap, first, planes);
  MarkGroupBad(BmtBitmap(ce, d, group), first, planes);
  for (uint32_t b = first; b < first + static_cast<uint32_t>(planes); ++b)
    SetPgtNibble(ce, d, b, 0xF);
}

}  // namespace preformat
