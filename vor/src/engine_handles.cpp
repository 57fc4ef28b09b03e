/*
 * Creates the table of analyzers on the first call and returns that same table afterwards.
 */
#include "engine_handles.h"

namespace vor {

namespace {
constexpr uint8_t kEngineHandleFamily = 0x56;
}

platform::HandleTable<CSortAnalyzer>& Engines() {
  static platform::HandleTable<CSortAnalyzer> table(kEngineHandleFamily);
  return table;
}

}  // namespace vor
