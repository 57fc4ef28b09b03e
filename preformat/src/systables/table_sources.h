#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "build/build_run.h"

// What the system table writers read from a build: the plane count they mark with, a CE's page
// map of a page group, and the page a table slot lands on.
namespace preformat::systables {

// The plane count the tables are marked with (planes::PlanesInUse).
int TablePlanes(const BuildRun& run);

// CE `ce`'s page map of page group `group` from run.imageFinal (bit set = bad page), cut to the
// pages per block. Empty when the CE's tables do not hold one.
std::vector<uint8_t> CePageMap(const BuildRun& run, int ce, int group);

// The page of table slot `slot`: the slot itself, or with `remap` the group A map's entry for
// it. Nothing when that page lies past the block or the map has no such entry.
std::optional<uint16_t> PageOfSlot(const BuildRun& run, uint16_t slot, bool remap);

// The LDBT bitmap with the plane group from `first` marked bad.
void MarkGroup(std::span<uint8_t> bitmap, uint32_t first, int planes);

}  // namespace preformat::systables
