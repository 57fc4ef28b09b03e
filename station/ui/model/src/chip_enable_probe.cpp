/*
 * Sets up a device's two chip-enable channels in two passes: both straight first, then by the
 * drive's read-ID table, with the device map read after each pass. ChipEnableRouting packs a
 * four-byte map into the word the device takes.
 */
#include "chip_enable_probe.h"

#include <vector>

#include "station/device/drive_transport.h"

namespace station::ui {

namespace {

// Nibble n holds the value n, and kStraightMap packs to this same word: 0x10 | 0x32 << 8 | 0x54 <<
// 16 | 0x76 << 24. Change the two together.
constexpr uint32_t kStraightRouting = 0x76543210;
constexpr station::ChipEnableMap kStraightMap = {0x10, 0x32, 0x54, 0x76};

bool MapOf(const std::vector<uint8_t>& table, uint8_t index, RoutingSource source,
           station::ChipEnableMap* map) {
  return source == RoutingSource::kChannelMap
             ? station::CVendorCmdDevice::FormatChannelIdTable(&table, index, map)
             : station::CVendorCmdDevice::FormatIdTable(&table, index, map);
}

}  // namespace

uint32_t ChipEnableRouting(const station::ChipEnableMap& map) {
  return uint32_t{map[0]} | uint32_t{map[1]} << 8 | uint32_t{map[2]} << 16 | uint32_t{map[3]} << 24;
}

void ProbeChipEnableRouting(station::port::CMPDevice& device, const std::string& device_path,
                            RoutingSource source) {
  station::CDriveTransport transport;
  transport.SetRetry(0);
  if (!transport.Open(device_path.c_str())) return;
  station::CVendorCmdDevice vendor(&transport);
  std::string modules;
  if (!vendor.ReadModuleList(&modules)) return;
  // The returns above leave the device's routing untouched. From here on a failed table read
  // leaves both channels straight, with the map already read under that routing.
  device.SetCERouter(0, kStraightRouting);
  device.SetCERouter(1, kStraightRouting);
  device.GetDeviceMap();
  std::vector<uint8_t> table;
  if (!vendor.ReadIdBuffer(&table)) return;
  // A map the table cannot give stays straight.
  station::ChipEnableMap first = kStraightMap;
  station::ChipEnableMap second = kStraightMap;
  MapOf(table, 0, source, &first);
  MapOf(table, 1, source, &second);
  device.SetCERouter(0, ChipEnableRouting(first));
  device.SetCERouter(1, ChipEnableRouting(second));
  device.GetDeviceMap();
}

}  // namespace station::ui
