#pragma once

#include <cstdint>
#include <span>

#include "build/build_run.h"

namespace preformat {

// The erase-fail list one CE's host answer holds: big-endian block numbers up to the first 0x0000
// or 0xFFFF; a first entry of 0xFCFC says the CE had more than the list holds.
inline constexpr uint16_t kEraseFailOverflow = 0xFCFC;
inline constexpr size_t kEraseFailEntries = 256;

// Marks the blocks of one CE's list (`list` as the host sent it) in run.imageFinal: the plane
// group of every block below the CE's block count, taking in the failed block itself, in the
// page-group-0 block map, the LDBT and the PGT nibble map; the entries are kept in the image's
// list and counted. `planes` is the plane count in use.
void MarkEraseFailList(BuildRun& run, int ce, std::span<const uint8_t> list, int planes);

// "[ ReturnErsFailMap ]": every CE's list read from the host and marked. False on a refused read
// or an overflowing list (the flow sets its code).
bool MarkEraseFailBlocks(BuildRun& run);

}  // namespace preformat
