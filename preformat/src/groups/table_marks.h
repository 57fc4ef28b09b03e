#pragma once

#include <cstdint>
#include <span>

#include "build/idbt_descriptor.h"
#include "build/table_image.h"

namespace preformat {

// Marking blocks bad in the maps one CE of a table image keeps. Every function is bounded by the
// image's arrays and the descriptor's counts: a block or group the maps do not cover is left
// alone.

// The LDBT bitmap (TableImage::Ce::badBlockBitmap).
void MarkLdbtBlock(TableImage::Ce& image, uint32_t block);
bool LdbtBlockBad(const TableImage::Ce& image, uint32_t block);

// The block map of page group `group` in the group's block mapping page (the page of group 0
// when the group keeps no page of its own).
void MarkMappingBlock(TableImage::Ce& image, const IdbtDescriptor& descriptor, int group,
                      uint32_t block);
bool MappingBlockBad(const TableImage::Ce& image, const IdbtDescriptor& descriptor, int group,
                     uint32_t block);

// The PGT nibble map: nibble 0xF (the high nibble for odd blocks), within the PGT pages the
// descriptor names.
void MarkPgtBlock(TableImage::Ce& image, const IdbtDescriptor& descriptor, uint32_t block);
uint8_t PgtNibble(const TableImage::Ce& image, const IdbtDescriptor& descriptor, uint32_t block);

// The page map of page group `group` (bit set = bad page): in the group's block mapping page,
// or, for the older layout, the group's map among the four after the header. Empty when the
// descriptor's offsets do not leave room for it.
std::span<uint8_t> GroupPageMap(TableImage::Ce& image, const IdbtDescriptor& descriptor, int group);
std::span<const uint8_t> GroupPageMap(const TableImage::Ce& image, const IdbtDescriptor& descriptor,
                                      int group);

// The blocks of a plane group for `planes` planes in use: 1 for one plane, else 2 (four planes
// pair their blocks like two).
uint32_t PlaneGroupBlocks(int planes);

}  // namespace preformat
