#pragma once

#include <gtest/gtest.h>

#include <string>

#include "device/production_devices.h"
#include "sim/firmware_image_writer.h"

namespace ze::testing {

// Writes a firmware image for runs that sort: the sorting firmware (SORT, which also serves
// NAND) and the execute firmware (NAND, NFTL). With a section mask the last module that names a
// tag is the one downloaded for it, so the sorting firmware comes first and the switch back to
// NAND starts the execute firmware. Gives `path`.
inline std::string WriteSortingFirmwareImage(const std::string& path) {
  sim::FirmwareImageLayout layout;
  std::string reason;
  EXPECT_TRUE(sim::MakeSyntheticSection(CZe210DowngradeDevice::kSectionMask,
                                        {{"SORT", "NAND"}, {"NAND", "NFTL"}}, 3, 6000, {},
                                        &layout.sections.emplace_back(), &reason))
      << reason;
  EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
  return path;
}

}  // namespace ze::testing
