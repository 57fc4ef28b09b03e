#pragma once

#include "preformat_api.h"

namespace ze {

// The table builder's requests, served by the production device passed as `device` (a
// CZe210DowngradeDevice): page operations through the page primitives, ECC and bad-column set-up
// through the device's operations, the capacity through the host. Nonzero: done.
int OnPreformatEvent(int code, PreformatEventRecord* record, void* device);

// The seed table of a write-seed-table request goes out as one 2,048-byte table.
inline constexpr size_t kPreformatSeedTableBytes = 2048;

}  // namespace ze
