#pragma once

#include <cstdint>
#include <vector>

#include "engine/block_geometry.h"

// The retry test's pure parts: which blocks it tests and what their page counts decide. The
// engine's CSortingEngine::RetryTest and RetryTestUnit drive the device.
namespace sorting {

inline constexpr uint32_t kRetryTestBlocksPerPlane = 16;

// Good pages of one test block, read without (good) and with read retry (retry_good).
struct RetryBlockCount {
  uint16_t block = 0;
  uint32_t good = 0;
  uint32_t retry_good = 0;
};

struct RetryDecision {
  uint32_t bad = 0;     // r < P / 3 and g < P / 3
  uint32_t helped = 0;  // not bad, r >= g and r > P - P / 3
  bool retry_flag = false;
  bool too_many_bad = false;  // bad blocks >= t / 2
};

RetryDecision DecideRetry(const std::vector<RetryBlockCount>& blocks, uint32_t pages_per_block);

// Up to kRetryTestBlocksPerPlane blocks of plane `plane` (block b lies in plane b mod planes),
// spread evenly over the unit's `table_blocks`, gap positions left out.
std::vector<uint16_t> RetryTestBlocks(const BlocksGap& gap, const DieGeometry& dies,
                                      uint32_t table_blocks, uint32_t planes, uint32_t plane);

}  // namespace sorting
