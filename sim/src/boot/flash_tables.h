#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nand_array.h"
#include "sim/checker/flash_check.h"
#include "sim/drive_counters.h"

// The table checker's view of the simulated flash: its pages read through the controller's ECC,
// its shape, and the blocks that are truly bad.
namespace sim::boot {

class ArrayReader : public check::FlashReader {
 public:
  explicit ArrayReader(NandArray& array) : array_(array) {}
  check::PageReadResult Read(const check::BlockRef& block, uint32_t page, uint32_t offset,
                             std::span<uint8_t> out) override;
  std::string fault() const override { return array_.fault(); }
  // Whether a read met a storage fault of the drive folder.
  bool faulted() const { return faulted_; }

 private:
  NandArray& array_;
  std::vector<uint32_t> failed_;
  bool faulted_ = false;
};

// The shape of `flash` whose chip enables the firmware addresses as `units` banks each (die
// interleave).
check::FlashShape ShapeOf(const FlashGeometry& flash, uint32_t units);

// The bad blocks of the flash: configured bad or failing, or worn out by what `counters` counts.
std::vector<check::BadBlock> BadBlocksOf(const NandConfig& nand, const DriveCounters& counters);

// The sectors the zone pages on the flash map, into `sectors`, its chip enables addressed as
// `units` banks each.
enum class TableRead : uint8_t { kFound, kNoTables, kStorageFault };
TableRead TableSectors(NandArray& array, uint32_t units, uint64_t* sectors);

}  // namespace sim::boot
