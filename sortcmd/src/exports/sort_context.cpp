/*
 * Makes a bus's transport on its first selection and keeps it afterwards, so a handler registered
 * on bus 0 survives a switch to another bus and back.
 */
#include "sort_context.h"

#include <new>

bool CSortContext::SelectBus(uint8_t bus) {
  bus_selector = bus;
  try {
    switch (bus) {
      case sortcmd::kSortScsiBus:
        if (!scsi) scsi = std::make_unique<sortcmd::CSortTransport>();
        break;
      case 1:
        if (!bus1) bus1 = std::make_unique<sortcmd::SortBusPlaceholder>();
        break;
      case 2:
        if (!bus2) bus2 = std::make_unique<sortcmd::SortBusPlaceholder>();
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
