#pragma once

#include <cstdint>

#include "ze_api.h"

// The payload of ZE_MSG_CAPACITY is the exported CapacityMessage (ze_api.h): the host reads it by
// that layout in both of its forms.
namespace ze {

inline constexpr uint32_t kCapacityAnswerSet = ZE_CAPACITY_ANSWER_SET;

}  // namespace ze
