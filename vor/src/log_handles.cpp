/*
 * Keeps the shared table of sorting logs and unpacks the flat argument list into LogSettings.
 */
#include "log_handles.h"

#include <cstring>

#include "platform/byte_order.h"

namespace vor {

namespace {
constexpr uint8_t kLogHandleFamily = 0x4C;
}

platform::HandleTable<CSortingLog>& Logs() {
  static platform::HandleTable<CSortingLog> table(kLogHandleFamily);
  return table;
}

LogSettings SettingsFromArguments(const uint32_t (&a)[20]) {
  LogSettings s;
  uint8_t geometry[sizeof(SortingLogGeometry)];
  // Arguments 0 to 8 are laid down as little-endian bytes and copied over the struct, so its
  // layout must match their order.
  for (size_t i = 0; i < 9; ++i) platform::PutLe32(geometry + 4 * i, a[i]);
  std::memcpy(&s.geometry, geometry, sizeof geometry);
  s.log_mask = a[9];
  uint8_t unit[sizeof(SortingLogUnitInfo)];
  for (size_t i = 0; i < 5; ++i) platform::PutLe32(unit + 4 * i, a[10 + i]);
  std::memcpy(&s.unit, unit, sizeof unit);
  s.arg16 = a[15];
  // One argument carries two bytes: 0x0302 gives group page kind 2 and layout 3.
  s.group_page_kind = static_cast<uint8_t>(a[16]);
  s.layout = static_cast<uint8_t>(a[16] >> 8);
  s.analysis_mode_mask = a[17];
  s.code_word_mode = a[18];
  s.min_cluster_size = a[19];
  return s;
}

}  // namespace vor
