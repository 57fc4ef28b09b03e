#pragma once

#include <optional>
#include <string>

#include "station/port/mp_device.h"

// What both firmware-side tests check before they touch the drive.
namespace station::port {

// Nothing when the test goes on, with the test firmware file of the device's model in `*path`;
// else the test's result: 1 for a TLC flash (logged as `tlc_line`) or a model without test
// firmware, 0 for a flash record the tests cannot work on (logged).
std::optional<int> CheckTestable(CMPDevice& device, const char* tlc_line, std::string* path);

}  // namespace station::port
