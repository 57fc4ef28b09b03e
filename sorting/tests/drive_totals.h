#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/drive_counters.h"

namespace sorting {

// The flash counters of the simulated drive in `folder`: what a run erased, programmed and read.
inline sim::NandTotals DriveNandTotals(const std::string& folder) {
  sim::DriveCounters counters;
  std::string reason;
  EXPECT_TRUE(sim::ReadDriveCounters(folder, &counters, &reason)) << reason;
  return counters.nand;
}

}  // namespace sorting
