/*
 * Finds which group page table a flash follows from measured program times. The candidates are the
 * table types whose pages per block equal the flash's, and the first whose group A pages are
 * nearly all no slower than the block's average is taken. A separate rule on vendor and flash id
 * decides whether the tested type may replace the stored one.
 */
#include "station/port/group_page_match.h"

#include <cstring>
#include <numeric>
#include <string>

#include "station/port/plm_table.h"

namespace station::port {

namespace {

constexpr uint32_t kFirstType = 1;
constexpr uint32_t kLastType = 19;
constexpr uint32_t kForcedFlag = 3;
constexpr const char* kListedIds[] = {"8984643CA9", "8984643CA50C", "2C84643CA9", "2CA4E53CA9"};

// A text field of the record, which may fill its field without a terminator.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

std::vector<uint32_t> GroupPageCandidates(uint32_t pages_per_block) {
  std::vector<uint32_t> candidates;
  for (uint32_t type = kFirstType; type <= kLastType; ++type) {
    const CPlmTable table(type);
    if (static_cast<uint32_t>(table.GetPagesPerBlock()) == pages_per_block) {
      candidates.push_back(type);
    }
  }
  return candidates;
}

uint32_t MatchGroupPageType(std::span<const uint16_t> times, std::span<const uint32_t> candidates) {
  if (times.empty()) return 0;
  const uint64_t pages = times.size();
  const uint64_t average = std::accumulate(times.begin(), times.end(), uint64_t{0}) / pages;
  std::vector<uint16_t> group_a(times.size());
  for (uint32_t type : candidates) {
    const CPlmTable table(type);
    int count = 0;
    if (!table.GetGroupATable(group_a.data(), static_cast<int>(group_a.size()), &count)) continue;
    uint64_t slower = 0;
    for (int i = 0; i < count; ++i) {
      const uint16_t page = group_a[static_cast<size_t>(i)];
      // A table may name pages beyond those measured, so the index is checked before the time is
      // read.
      if (page < times.size() && times[page] > average) ++slower;
    }
    // Fewer than one page in a hundred of the whole block may be slow: of 256 pages, 2 pass (200 <
    // 256) and 3 do not (300).
    if (slower * 100 < pages) return type;
  }
  return 0;
}

bool TakesTestedGroupPageType(const HLN_FLASH_INFO& flash, uint32_t test_flag) {
  if (test_flag == kForcedFlag) return true;
  const std::string vendor = FieldText(flash.vendor, sizeof(flash.vendor));
  if (vendor != "Intel" && vendor != "Micron") return false;
  const std::string id = FieldText(flash.flashId, sizeof(flash.flashId));
  for (const char* listed : kListedIds) {
    if (id.find(listed) != std::string::npos) return true;
  }
  return false;
}

}  // namespace station::port
