#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "preformat_api.h"

namespace preformat {

// What the last capacity computation of a build decided, per page group: the good plane groups
// of every CE and how they are cut into spare, zones and free blocks. The L2P step reads the
// plan the final computation (on the final image, with block assignment) left.
struct CapacityPlan {
  static constexpr size_t kMaxListEntries = 16384;

  struct Group {
    // Per CE the first blocks of its good plane groups, ascending; each entry stands for
    // `planes` blocks (a pair with four planes).
    std::array<std::vector<uint16_t>, PREFORMAT_MAX_CES> goodGroups;
    int blocksPerEntry = 1;  // 1 when the group is walked block by block, else 2
    // The smallest list length over the CEs: the good plane groups of the page group.
    uint32_t goodGroupCount = 0;
    // Per CE the entries beyond goodGroupCount, plus the remainder when it is not a zone.
    std::array<uint32_t, PREFORMAT_MAX_CES> surplus{};
    uint32_t unit = 0;           // sectors one list position carries over all CEs
    uint32_t usable = 0;         // plane groups left for zones
    uint32_t spare = 0;          // plane groups beyond the requested capacity
    uint32_t fullZones = 0;      // zones of blocksPerZone positions
    uint32_t remainder = 0;      // positions past the full zones
    bool remainderZone = false;  // the remainder is written as one more, partial zone
    uint32_t capacity = 0;       // sectors
    bool computed = false;       // false for a group the computation did not reach
  };

  int planes = 0;  // the plane count the computation was asked for
  uint16_t blocksPerZone = 0;
  uint32_t runningSpare = 0;  // spare total over the groups computed
  uint32_t total = 0;         // sectors over the groups computed
  std::array<Group, PREFORMAT_MAX_PAGE_GROUPS> groups;
};

}  // namespace preformat
