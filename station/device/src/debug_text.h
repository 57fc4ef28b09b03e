#pragma once

#include <string_view>

namespace station {

// A line for whoever watches the program's diagnostics (standard error); nothing the operator
// sees.
void DebugText(std::string_view text);

}  // namespace station
