/*
 * Settles how many sectors a booted drive presents. BootedSectors asks CapturedCapacity for the
 * size the host last sent; that reads the capture file whole and leaves the judgement of its bytes
 * to EccBlockCapacity, so a missing, malformed or zero capture ends in the configured lba_sectors.
 */
#include "booted_capacity.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "vendor_functions.h"

namespace sim::boot {

std::optional<uint32_t> EccBlockCapacity(std::span<const uint8_t> record) {
  static_assert(choice::kEccBlockCapacityOffset + 4 <= vendor::nand::kParameterBlockShort);
  // The size is compared before the mark byte is indexed, so an empty or cut record is never read
  // past its end.
  const bool short_form = record.size() == vendor::nand::kParameterBlockShort &&
                          record[choice::kEccBlockMarkOffset] == choice::kEccBlockShortMark;
  const bool wide_form = record.size() == vendor::nand::kParameterBlockWide &&
                         record[choice::kEccBlockMarkOffset] == choice::kEccBlockWideMark;
  if (!short_form && !wide_form) return std::nullopt;
  const uint32_t capacity = platform::GetBe32(&record[choice::kEccBlockCapacityOffset]);
  if (capacity == 0) return std::nullopt;
  return capacity;
}

std::optional<uint32_t> CapturedCapacity(const std::string& folder) {
  std::ifstream in(
      std::filesystem::path(folder) / choice::kNandFolderName / choice::kBootEccBlockFileName,
      std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> record(std::istreambuf_iterator<char>(in), {});
  return EccBlockCapacity(record);
}

uint32_t BootedSectors(const std::string& folder, const DriveConfig& config) {
  if (config.firmware_on_flash) return config.lba_sectors;
  const std::optional<uint32_t> captured = CapturedCapacity(folder);
  // The capture must exceed pm_unit: with pm_unit 8192, a capture of 8192 gives lba_sectors and
  // 8193 is taken.
  return captured && *captured > config.pm_unit ? *captured : config.lba_sectors;
}

}  // namespace sim::boot
