// What the firmware-side tests make of the test firmware's replies: the program times of a block
// (timing records) weighed against the group page tables, the factory mark rule of any flash
// record over the mark bytes a read gives, and the overlap compare of two pages. Invariants: the
// chosen type is 0 or a candidate; a rule lists only pages of the block; an overlap needs more
// than half of the first 512 bytes equal.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/port/group_page_match.h"
#include "station/port/mpsv_test_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  static const uint32_t kPageCounts[] = {64, 128, 192, 256, 258, 384, 512, 516, 32};
  const uint32_t pages = kPageCounts[input.U8() % std::size(kPageCounts)];
  const std::vector<uint32_t> candidates = station::port::GroupPageCandidates(pages);
  std::vector<uint16_t> times;
  for (uint32_t p = 0; p < pages; ++p) {
    std::array<uint8_t, station::port::kTestTimingRecordSize> record{};
    const std::span<const uint8_t> bytes = input.Take(8);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    times.push_back(station::port::ProgramTimeOf(record));
  }
  const uint32_t type = station::port::MatchGroupPageType(times, candidates);
  FUZZ_CHECK(type == 0 ||
             std::find(candidates.begin(), candidates.end(), type) != candidates.end());

  HLN_FLASH_INFO flash{};
  const std::span<const uint8_t> record = input.Take(sizeof(flash));
  std::copy(record.begin(), record.end(), reinterpret_cast<uint8_t*>(&flash));
  const station::port::FactoryMarkRule rule = station::port::FactoryMarkRuleOf(flash);
  FUZZ_CHECK(rule.pages.size() <= 4);
  for (uint16_t page : rule.pages) FUZZ_CHECK(page < flash.pagesPerBlock);
  const uint8_t mark = input.U8();
  FUZZ_CHECK(station::port::IsMarkByte(rule, mark) ==
             (rule.value ? mark == *rule.value : mark != 0xFF));
  (void)station::port::UntestableGeometry(flash);
  (void)station::port::TakesTestedGroupPageType(flash, input.U8());

  const std::span<const uint8_t> a = input.Take(512);
  const std::span<const uint8_t> c = input.Take(512);
  size_t equal = 0;
  for (size_t i = 0; i < std::min(a.size(), c.size()); ++i) equal += a[i] == c[i] ? 1 : 0;
  const bool overlap = station::port::PagesOverlap(a, c);
  FUZZ_CHECK(!overlap || (a.size() == 512 && c.size() == 512 && equal > 256));
  return 0;
}
