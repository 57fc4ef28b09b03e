/*
 * Reads a build's records for the system table writers: the plane count, a CE's page map as a
 * copied byte vector, and the page behind a table slot. Absence comes back as an empty result, so
 * the calling step decides whether a gap ends it.
 */
#include "systables/table_sources.h"

#include <algorithm>

#include "systables/system_block_layout.h"
#include "tables/block_maps.h"

namespace preformat::systables {

int TablePlanes(const BuildRun& run) {
  return PlanesInUse(run.info, run.callerState);
}

std::vector<uint8_t> CePageMap(const BuildRun& run, int ce, int group) {
  const IdbtDescriptor& d = run.context.Ces[ce].descriptor;
  const TableImage::Ce& image = run.imageFinal->ce[ce];
  const size_t bytes = PageMapBytes(run.info.pagesPerBlock);
  if (bytes > kPageMapBytes) return {};
  if (d.OlderLayout()) {
    // The older layout keeps the four groups' maps one after another after its header.
    const size_t at = bytes * static_cast<size_t>(group);
    // With 32-byte maps group 2 is bytes 64 to 95, so the stored area must hold at least 96.
    if (at + bytes > image.pageMap.size()) return {};
    return {image.pageMap.begin() + at, image.pageMap.begin() + at + bytes};
  }
  const std::span<const uint8_t> map = GroupPageMap(image, d, group);
  if (map.size() < bytes) return {};
  return {map.begin(), map.begin() + static_cast<ptrdiff_t>(bytes)};
}

std::optional<uint16_t> PageOfSlot(const BuildRun& run, uint16_t slot, bool remap) {
  const uint16_t page = remap ? run.shortMap.Page(slot) : slot;
  if (page == GroupAMap::kNoPage || page >= run.info.pagesPerBlock) return std::nullopt;
  return page;
}

void MarkGroup(std::span<uint8_t> bitmap, uint32_t first, int planes) {
  // Rounds down to the plane group's start: block 7 with 2 planes gives 6, and blocks 6 and 7 are
  // marked. `planes` must not be 0.
  const uint32_t start = first / static_cast<uint32_t>(planes) * static_cast<uint32_t>(planes);
  for (uint32_t b = start; b < start + static_cast<uint32_t>(planes); ++b)
    if (b / 8 < bitmap.size()) bitmap[b / 8] = static_cast<uint8_t>(bitmap[b / 8] | 1u << (b % 8));
}

}  // namespace preformat::systables
