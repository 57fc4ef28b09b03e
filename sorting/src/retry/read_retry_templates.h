#pragma once

#include <array>
#include <cstdint>

#include "retry/read_retry_table.h"

namespace sorting {

// The templates the kinds load (A = 1 ... K = 11); kNoTemplate for a kind without a table.
inline constexpr uint8_t kNoTemplate = 0;
inline constexpr uint8_t kTemplateCount = 11;

using ReadRetryTemplate = std::array<uint8_t, rrtable::kTableBytes>;

// Template `id` (1..kTemplateCount), from the library's constant data.
const ReadRetryTemplate& ReadRetryTemplateOf(uint8_t id);

}  // namespace sorting
