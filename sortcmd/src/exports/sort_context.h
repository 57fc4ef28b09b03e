#pragma once

#include <cstdint>
#include <memory>

#include "sort_api.h"
#include "sortcmd/sort_transport.h"

namespace sortcmd {

// The transports of buses 1 and 2: nothing is sent on them; they only exist once selected.
struct SortBusPlaceholder {};

inline constexpr uint8_t kSortScsiBus = 0;
inline constexpr uint8_t kSortBusCount = 3;

}  // namespace sortcmd

// The command context behind a SORT_ handle: the transports it owns, the selectors, the seed
// and the time-out every request carries. One thread uses a context at a time.
struct CSortContext {
  std::unique_ptr<sortcmd::CSortTransport> scsi;
  std::unique_ptr<sortcmd::SortBusPlaceholder> bus1;
  std::unique_ptr<sortcmd::SortBusPlaceholder> bus2;
  uint8_t bus_selector = 0;
  uint8_t function_selector = 0;
  uint16_t seed = 0;
  uint32_t timeout = 0;

  // Stores the bus and makes its transport the first time bus 0, 1 or 2 is selected; false when
  // memory runs out (the selector is stored all the same).
  bool SelectBus(uint8_t bus);
};
