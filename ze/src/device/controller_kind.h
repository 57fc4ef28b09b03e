#pragma once

#include <cstddef>
#include <cstdint>

namespace ze {

// The controller kind read from the inquiry's model text; it selects the device class.
enum class ControllerKind : uint8_t {
  kUnknown = 0,  // any other model, "ZE130", "ZE150", or no inquiry
  kZe110 = 1,
  kZe120 = 2,
  kZe210 = 3,
  kZe210D = 4,
  kZe210E = 5,
  kZe260 = 6,
  kZe230 = 7,
  kZe260En = 8,  // "ZE260EN" and "ZE260PL"
  kUnassigned = 9,
  kZe270 = 10,
  kZe170 = 11,  // "ZE170" or a model text beginning "201"
};

// Prefix match over the model table in its order; a later match overrides an earlier one, so
// "ZE210D" wins over "ZE210". A text shorter than an entry never matches it.
ControllerKind KindFromModel(const uint8_t* model, size_t length);

// The kind's controller name ("ZE260"), "unknown" for kind 0, "unassigned" for kind 9.
const char* KindName(ControllerKind kind);
}  // namespace ze
