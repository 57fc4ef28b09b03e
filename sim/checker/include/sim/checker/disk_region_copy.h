#pragma once

#include <cstdint>
#include <string>

namespace sim::check {

// Copies `sectors` blocks from `first` of the disk image into a sparse file of their own, so that
// a tool sees the volume alone; only the image's data regions are read. False with the reason.
bool CopyRegion(const std::string& image, uint64_t first, uint64_t sectors, const std::string& path,
                std::string* reason);

}  // namespace sim::check
