#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "build/idbt_descriptor.h"
#include "build/table_image.h"
#include "preformat_api.h"

// The three defect maps of one CE in a table image, and the plane-group rule every step applies
// to them. A plane group is `planes` consecutive blocks from a multiple of `planes`; it is bad as
// a whole when any of its blocks is bad.
namespace preformat {

// The plane count the tables are walked with: 1 with forceOnePlane or when page group 0 is not
// two-plane, else numberOfPlanes (4 walks as 2).
int PlanesInUse(const PreFormatInfo& info, const ReadNftlStateInfo& state);
// Plane groups of four blocks are walked as pairs; three planes, never offered, as three.
int GroupStep(int planes);

// One bit per block, set = bad. A block past the map reads as bad and is never written.
bool BlockBad(std::span<const uint8_t> bitmap, uint32_t block);
void MarkBlockBad(std::span<uint8_t> bitmap, uint32_t block);
// True when some block of the plane group from `first` is bad.
bool GroupBad(std::span<const uint8_t> bitmap, uint32_t first, int planes);
void MarkGroupBad(std::span<uint8_t> bitmap, uint32_t first, int planes);

// The block bitmap of page group `group` inside the CE's block mapping page (where the CE's
// descriptor places it; a group without a page of its own uses group 0's layout), bounded by the
// mapping page.
std::span<uint8_t> BmtBitmap(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group);
std::span<const uint8_t> BmtBitmap(const TableImage::Ce& ce, const IdbtDescriptor& d, size_t group);

// The page map of page group `group` (bit set = bad page) in the group's block mapping page (group
// 0's layout when the group keeps no page of its own). Empty when the descriptor's offsets leave
// no room for it.
std::span<uint8_t> GroupPageMap(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group);
std::span<const uint8_t> GroupPageMap(const TableImage::Ce& ce, const IdbtDescriptor& d,
                                      size_t group);

// The PGT nibble of a block (low nibble for even blocks), 0 to 3 good, 4 and above bad; 0xF for a
// block past the CE's PGT pages, which no write reaches.
uint8_t PgtNibble(const TableImage::Ce& ce, const IdbtDescriptor& d, uint32_t block);
void SetPgtNibble(TableImage::Ce& ce, const IdbtDescriptor& d, uint32_t block, uint8_t value);
inline bool PgtNibbleBad(uint8_t nibble) {
  return nibble > 3;
}

// Marks the plane group from `first` bad in the CE's LDBT bitmap, its PGT nibbles (0xF) and the
// block bitmap of page group `group`.
void MarkGroupBadEverywhere(TableImage::Ce& ce, const IdbtDescriptor& d, size_t group,
                            uint32_t first, int planes);

}  // namespace preformat
