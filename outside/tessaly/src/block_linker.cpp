/*
 * Counts the units that a drive's good blocks can form. SetGeometry has to succeed first; then
 * Locate picks a device and SetDevice tallies its good blocks per plane, until no device is left
 * without a tally. TableInfo returns the smallest tally, because the scarcest plane limits the
 * whole drive.
 */
#include "block_linker.h"

#include <algorithm>

namespace tessaly {

namespace {

// Devices are numbered by a byte.
constexpr size_t kMaxDevices = 256;

}  // namespace

size_t BlockLinker::ArrayLength() const {
  // The last die needs no padding after it: 2 dies of 12 blocks placed 16 apart take 16 + 12 = 28
  // bytes.
  return size_t{geometry_.blocksPerUnit} * (geometry_.dies - 1u) + geometry_.blocksPerDie;
}

bool BlockLinker::SetGeometry(const TSY_GEOMETRY& geometry) {
  if (geometry_set_) return false;
  const TSY_GEOMETRY g = geometry;
  if (g.channels == 0 || g.banks == 0 || g.planes == 0 || g.dies == 0 || g.blocksPerUnit == 0 ||
      g.blocksPerDie == 0 || g.blocksPerDie > g.blocksPerUnit) {
    return false;
  }
  if (size_t{g.channels} * g.banks > kMaxDevices) return false;
  // Stored before the last check because ArrayLength reads it. A refusal there leaves
  // geometry_set_ false, so another geometry can still be set.
  geometry_ = g;
  if (ArrayLength() > geometry_.tableSize) return false;
  geometry_set_ = true;
  good_per_plane_.assign(Devices(), {});
  return true;
}

bool BlockLinker::Locate(uint8_t device, uint8_t* channel, uint8_t* chip) {
  if (!geometry_set_ || device >= Devices()) return false;
  *channel = static_cast<uint8_t>(device % geometry_.channels);
  *chip = static_cast<uint8_t>(device / geometry_.channels);
  located_ = device;
  return true;
}

bool BlockLinker::SetDevice(const uint8_t* states) {
  if (!located_ || !good_per_plane_[*located_].empty()) return false;
  std::vector<uint32_t> good(geometry_.planes, 0);
  for (uint32_t die = 0; die < geometry_.dies; ++die) {
    const uint8_t* first = states + size_t{die} * geometry_.blocksPerUnit;
    for (uint32_t block = 0; block < geometry_.blocksPerDie; ++block) {
      if (first[block] == TSY_BLOCK_GOOD) {
        // The plane follows from the block's place within its die, so the count restarts at plane
        // 0 for each die.
        ++good[block % geometry_.planes];
      } else if (first[block] != TSY_BLOCK_BAD) {
        return false;
      }
    }
  }
  // Kept only after the full scan, so an invalid state leaves the device located and open to
  // another try.
  good_per_plane_[*located_] = std::move(good);
  located_.reset();
  ++devices_set_;
  return true;
}

bool BlockLinker::TableInfo(uint16_t* good_units, uint16_t* table_size) const {
  if (!geometry_set_ || devices_set_ != Devices()) return false;
  uint32_t units = UINT32_MAX;
  for (const std::vector<uint32_t>& device : good_per_plane_) {
    units = std::min(units, *std::min_element(device.begin(), device.end()));
  }
  // A device holds at most tableSize blocks, so the count fits the table's 16 bits.
  *good_units = static_cast<uint16_t>(units);
  *table_size = geometry_.tableSize;
  return true;
}

}  // namespace tessaly
