/*
 * Interprets the stored partition list as fixed-size entries, each with a big-endian start at
 * offset 0, a size at 4 and an area number at 8. The first entry's place is skipped in every
 * search. Area 0 is not looked up: it is the last unit of the disk.
 */
#include "pm_areas.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/byte_order.h"
#include "sim/device_choices.h"

namespace sim {

// A missing file gives an empty list, which PmDataSectors takes as the whole disk being data.
std::vector<uint8_t> StoredPmEntries(const std::string& folder) {
  std::ifstream file(std::filesystem::path(folder) / choice::kPmEntriesFileName, std::ios::binary);
  if (!file) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

uint64_t PmReservedStart(uint64_t sectors, uint32_t unit) {
  // With 1000 sectors and a unit of 64 this gives 936. A disk no larger than the unit gives 0
  // instead of wrapping.
  return sectors > unit ? sectors - unit : 0;
}

std::optional<PmExtent> PmAreaOf(const std::vector<uint8_t>& entries, uint64_t sectors,
                                 uint32_t unit, uint8_t area) {
  if (area == 0) {
    const uint64_t first = PmReservedStart(sectors, unit);
    return PmExtent{first, sectors - first};
  }
  // The first matching entry wins, and an incomplete entry at the end is ignored.
  for (size_t offset = choice::kPmEntrySize; offset + choice::kPmEntrySize <= entries.size();
       offset += choice::kPmEntrySize) {
    if (entries[offset + 8] != area) continue;
    return PmExtent{platform::GetBe32(&entries[offset]), platform::GetBe32(&entries[offset + 4])};
  }
  return std::nullopt;
}

uint64_t PmDataSectors(const std::vector<uint8_t>& entries, uint64_t sectors, uint32_t unit) {
  if (entries.size() < choice::kPmEntrySize) return sectors;
  // Once a list is kept, the reserved area bounds the data space even if no further entry follows.
  uint64_t lowest = PmReservedStart(sectors, unit);
  for (size_t offset = choice::kPmEntrySize; offset + choice::kPmEntrySize <= entries.size();
       offset += choice::kPmEntrySize) {
    lowest = std::min<uint64_t>(lowest, platform::GetBe32(&entries[offset]));
  }
  return lowest;
}

}  // namespace sim
