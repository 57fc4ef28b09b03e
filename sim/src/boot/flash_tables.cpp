/*
 * Connects the drive check to the simulated flash array. ArrayReader turns the array's read
 * outcomes into the check's results, while ShapeOf and BadBlocksOf restate the geometry, the
 * configured failures and the wear counters in the check's own types. TableSectors uses them to
 * get the capacity from the flash's tables, and CheckDrive loads a drive folder and has the whole
 * flash checked.
 */
#include "flash_tables.h"

#include <algorithm>

#include "booted_capacity.h"
#include "die_routing.h"
#include "nand_geometry.h"
#include "sim/drive_check.h"
#include "sim/drive_config.h"
#include "sim/nand_state.h"

namespace sim::boot {

check::PageReadResult ArrayReader::Read(const check::BlockRef& block, uint32_t page,
                                        uint32_t offset, std::span<uint8_t> out) {
  const NandPageAddress at{{block.channel, block.chip_enable, block.block}, page};
  switch (array_.Read(at, offset, false, out, &failed_)) {
    case NandOutcome::kDone:
      // A read that completes but leaves entries in failed_ still counts as uncorrectable.
      return failed_.empty() ? check::PageReadResult::kDone : check::PageReadResult::kUncorrectable;
    case NandOutcome::kStorageFault:
      // Remembered beside the result, because TableCapacity returns only an optional and
      // TableSectors must still tell a fault from absent tables.
      faulted_ = true;
      return check::PageReadResult::kFault;
    default:
      return check::PageReadResult::kUncorrectable;
  }
}

check::FlashShape ShapeOf(const FlashGeometry& flash, uint32_t units) {
  check::FlashShape shape;
  shape.channels = flash.channels;
  shape.chip_enables = flash.chip_enables;
  shape.planes = flash.planes;
  shape.units = units;
  shape.dies = DiesPerUnit(flash, units);
  shape.blocks = UnitBlocks(flash, units);
  // A single-die flash keeps the default die_blocks of FlashShape.
  if (flash.dies > 1) shape.die_blocks = flash.blocks;
  shape.pages = flash.pages_per_block;
  shape.page_size = flash.page_size;
  shape.spare_size = flash.spare_size;
  return shape;
}

// Lists each block once, with the first reason found: a block that is both factory bad and in
// erase_failures appears only as "factory bad". The order of the loops therefore decides which
// reason is reported.
std::vector<check::BadBlock> BadBlocksOf(const NandConfig& nand, const DriveCounters& counters) {
  std::vector<check::BadBlock> bad;
  auto add = [&](const NandBlockAddress& b, const std::string& why) {
    const check::BlockRef ref{b.channel, b.chip_enable, b.block};
    const bool known = std::any_of(bad.begin(), bad.end(),
                                   [&](const check::BadBlock& k) { return k.block == ref; });
    if (!known) bad.push_back({ref, why});
  };
  for (const NandBlockAddress& b : nand.factory_bad_blocks) add(b, "factory bad");
  for (const NandBlockAddress& b : nand.erase_failures) add(b, "every erase fails");
  for (const NandPageAddress& p : nand.program_failures) {
    add(p.block, "page " + std::to_string(p.page) + " fails every program");
  }
  for (const NandWearOut& w : nand.erase_wear_out) {
    // A worn block counts as bad only once its counter reaches the limit: with count 3, 2 erases
    // leave it out and 3 list it.
    if (counters.Block(w.block).erases >= w.count) {
      add(w.block, "its erase " + std::to_string(w.count) + " failed");
    }
  }
  for (const NandWearOut& w : nand.program_wear_out) {
    if (counters.Block(w.block).programs >= w.count) {
      add(w.block, "its page program " + std::to_string(w.count) + " failed");
    }
  }
  return bad;
}

TableRead TableSectors(NandArray& array, uint32_t units, uint64_t* sectors) {
  ArrayReader reader(array);
  const std::optional<uint64_t> mapped =
      check::TableCapacity(reader, ShapeOf(array.flash(), units));
  // Tested before the result, since a failed storage read could otherwise pass for a flash without
  // tables. The caller's sectors are written only on kFound.
  if (reader.faulted()) return TableRead::kStorageFault;
  if (!mapped) return TableRead::kNoTables;
  *sectors = *mapped;
  return TableRead::kFound;
}

}  // namespace sim::boot

namespace sim {

// The report is assigned only after the configuration, counters, state and array have all loaded,
// so a false return leaves it untouched.
bool CheckDrive(const std::string& folder, check::CheckReport* report, std::string* reason,
                std::optional<uint32_t> requested_capacity) {
  DriveConfig config;
  if (!LoadDriveConfig(folder, &config, reason)) return false;
  // The counters as the run left them, before the check's own reads add to them.
  DriveCounters counters;
  if (!ReadDriveCounters(folder, &counters, reason)) return false;
  // The banks the drive's firmware addresses, as its last set-up left them.
  NandState state;
  if (!LoadNandState(folder, &state, reason)) return false;
  std::unique_ptr<NandArray> array = NandArray::Open(folder, config.flash, config.nand, reason);
  if (array == nullptr) return false;
  boot::ArrayReader reader(*array);
  *report = check::CheckFlash(reader, boot::ShapeOf(config.flash, state.units),
                              boot::BadBlocksOf(config.nand, counters),
                              boot::CapturedCapacity(folder), requested_capacity);
  // True says that the check ran; what it found is told only by the report.
  return true;
}

std::string DescribeCheck(const check::CheckReport& report, bool json) {
  return json ? check::FormatReportJson(report) : check::FormatReport(report);
}

}  // namespace sim
