/*
 * Prints a text view, which needn't be zero-terminated, as one line on standard error.
 */
#include "debug_text.h"

#include <cstdio>

namespace station {

void DebugText(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace station
