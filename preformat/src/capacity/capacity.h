#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "build/build_run.h"
#include "build/table_image.h"

// How much of the flash becomes user capacity, and for which plane count the tables are built.
namespace preformat::capacity {

// The most spare plane groups a build keeps over all page groups; more cost capacity.
inline constexpr uint32_t kMaxSpareGroups = 120;
// The host is offered the capacity at most this many times.
inline constexpr int kMaxOffers = 11;

// The capacity of `image` for `planes` planes (512-byte sectors) into run.capacityPlan and into
// `state` (capacity of each page group, slcBoundary, numberOfPBD); the host is asked for the
// capacity it wants once per page group. With `assign` the build's surplus blocks of
// three-bit-cell flash are marked bad in `image`. 0 when the flash cannot hold one zone in page
// group 0, or blocksPerZone is 0 (cause logged).
uint32_t CalculateCapacity(BuildRun& run, TableImage& image, ReadNftlStateInfo& state, int planes,
                           bool assign);

// "[ Smart calculate capacity ]": the capacity of the candidate plane counts, offered to the
// host; `planes` receives the plane count chosen (1, 2 or 4). False, with the cause logged and
// the context's Capacity set to the first figure offered, when no candidate reaches the host's
// request: the flow ends the build with PF_ERROR_RETURN_CAPACITY.
bool SmartCalculateCapacity(BuildRun& run, int* planes);

// "ReturnCapacity": the capacity of run.imageFinal for the build's plane count, with block
// assignment, into the caller's state and run.capacityPlan. False (cause logged; the flow sets
// PF_ERROR_RETURN_CAPACITY) when it is 0.
bool ReturnCapacity(BuildRun& run);

// The blocks one SLC entry of three-bit-cell flash takes: a plane group of the plane count the
// tables are built for.
int SlcEntryBlocks(const PreFormatInfo& info);

// The entries of page group g on `ce` that go to SLC use on three-bit-cell flash, by their first
// block: the first slcBlocksPerPG (+ `extra`) whole entries that the CE's SLC table offers. The
// capacity keeps them out of every group's zones; the LDBT marks them, the erase clears them
// and the L2P step lists them, all by this one choice.
std::vector<uint16_t> SlcBlocksInUse(const BuildRun& run, int ce, size_t g, size_t extra = 0);

}  // namespace preformat::capacity
