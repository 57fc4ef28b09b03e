#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/checker/disk_region_copy.h"

namespace sim::testing {

// Copies `sectors` blocks from `lba` of the drive's disk into a sparse file of their own, so that
// a tool sees the volume alone. Only the data regions are read.
inline void CopyDiskRegion(const std::string& folder, uint64_t lba, uint64_t sectors,
                           const std::string& path) {
  const std::string disk = (std::filesystem::path(folder) / "lba.img").string();
  std::string reason;
  ASSERT_TRUE(sim::check::CopyRegion(disk, lba, sectors, path, &reason)) << reason;
}

}  // namespace sim::testing
