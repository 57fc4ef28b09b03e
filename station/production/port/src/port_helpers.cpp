/*
 * Forwards hex text to the device number helper and returns its result.
 */
#include "station/port/port_helpers.h"

#include "station/device/number_helpers.h"

namespace station::port {

uint32_t HexTextToNumber(const char* text) {
  return station::HexTextToInt(text);
}

}  // namespace station::port
