#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessaly.h"

// One link-table build: the geometry, then each device's block states in turn, then the count of
// units that link one good block of each plane of every device.
namespace tessaly {

class BlockLinker {
 public:
  bool SetGeometry(const TSY_GEOMETRY& geometry);
  // Channel and chip of `device`; it becomes the device the next SetDevice describes.
  bool Locate(uint8_t device, uint8_t* channel, uint8_t* chip);
  bool SetDevice(const uint8_t* states);
  bool TableInfo(uint16_t* good_units, uint16_t* table_size) const;

 private:
  size_t Devices() const { return size_t{geometry_.channels} * geometry_.banks; }
  size_t ArrayLength() const;

  bool geometry_set_ = false;
  TSY_GEOMETRY geometry_{};
  std::optional<uint8_t> located_;
  // Per device, its good blocks per plane; empty until the device is set.
  std::vector<std::vector<uint32_t>> good_per_plane_;
  size_t devices_set_ = 0;
};

}  // namespace tessaly
