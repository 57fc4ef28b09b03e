#pragma once

#include <cstdint>

#include "platform/byte_order.h"
#include "preformat_api.h"
#include "production/mp_log.h"

namespace ze {

// A field of the state record as it lies in memory (big-endian), taken by value.
inline uint16_t StateBe16(uint16_t field) {
  return platform::GetBe16(reinterpret_cast<const uint8_t*>(&field));
}
inline uint32_t StateBe32(uint32_t field) {
  return platform::GetBe32(reinterpret_cast<const uint8_t*>(&field));
}

// The state record of a finished table build as the run's log shows it: the counts, the
// capacity and the two information blocks; the IDBT block in engineer mode; the page groups and
// the SLC boundaries in supervisor mode. Multi-byte fields are big-endian in the record.
void LogNftlState(CMpLog& log, const ReadNftlStateInfo& state);

}  // namespace ze
