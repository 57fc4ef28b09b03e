#pragma once

#include <cstdint>
#include <string>

#include "sim/api.h"

// An area of a booted drive's partition manager, read from outside the controller: for tests and
// the tool, to check what the host wrote into it.
namespace sim {

// Writes area `area` of the drive in `folder` (as its partition manager lays it out: the entries
// last written, the disk the drive presents and its allocation unit) to the file `path`, whole,
// with the disk's unwritten stretches left as holes. False with a reason when the drive or its
// disk cannot be read, no entry names the area, or the file cannot be written.
SIM_API bool DumpPmArea(const std::string& folder, uint8_t area, const std::string& path,
                        std::string* reason);

// The area's first block on the disk and its size in blocks; false with a reason as above.
SIM_API bool FindPmArea(const std::string& folder, uint8_t area, uint64_t* first, uint64_t* size,
                        std::string* reason);

}  // namespace sim
