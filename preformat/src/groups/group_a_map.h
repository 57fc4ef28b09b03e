#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "build/build_run.h"
#include "groups/group_records.h"

namespace preformat {

// The list of pages below `pages_per_block` whose bit in `bad_pages` is clear, ascending, at most
// GroupAMap::kMaxPages; the bitmap is set all bad except the listed pages.
void ListGoodPages(std::span<const uint8_t> bad_pages, uint16_t pages_per_block, GroupAMap* map);

// Merges `map` with the group page table of `cell_type` (group B when `group_b`): pages the
// table does not list are taken out. Cell type 0 restricts nothing and asks no library. The
// merged list replaces the map's list and count together only when it holds more than 16 pages;
// otherwise the map is left as it was. False when the library refuses (its handle is always
// released).
bool MergeWithGroupPageTable(BuildRun& run, uint8_t cell_type, bool group_b, GroupAMap* map);

// The group A map of page group 0 over CEs 0 to `ces` - 1 of `image`: the OR of their page-group-0
// page maps (group buffer 0's page bitmap with multiPageGroup), merged with the group page table,
// logged in supervisor mode. False with its log line when the merge fails.
bool BuildGroupAMap(BuildRun& run, int ces, const TableImage& image, GroupAMap* map);

// The group A map of the pages clear in `bad_pages`, merged with the group page table and logged
// in supervisor mode: BuildGroupAMap once it has combined its CEs' maps, and the defect table
// load when it merges differing SLC page maps.
bool GroupAMapOfPages(BuildRun& run, std::span<const uint8_t> bad_pages, GroupAMap* map);

// "[ GeneratePG0ShortMap ]": run.shortMap over every CE of run.imageFinal; with multiPageGroup and
// isTlc its bitmap becomes group buffer 0's page bitmap.
bool GenerateShortMap(BuildRun& run);

// MLC flash with page groups: the page-group-0 page maps of every group ORed into group buffer 0,
// its group A map built, and group buffer 0's bitmap, bit count and list copied to every group's
// buffer. A failed map only logs "Generate pg0 groupa map failed".
void BuildMultiGroupMap(BuildRun& run);

}  // namespace preformat
