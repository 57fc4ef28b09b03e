// The PMT information page the system page list is read from, over any bytes the flash may hold.
// The first two input bytes choose the pages per block and the entries; the rest is the page,
// read from offset 0 and from the group bitmap at 1026. Invariants: the usable pages are below
// the pages per block, ascending and unique; the list filled from them counts exactly the pages
// it holds and is 0xFFFF after them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tablebuild/pmt_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto pages_per_block = static_cast<uint16_t>(data[0] * 4 + 1);
  const uint32_t entries = data[1] % 8;
  const std::span<const uint8_t> page(data + 2, size - 2);
  for (size_t offset : {ze::pmt_page::kBitmapOffset, ze::pmt_page::kGroupBitmapOffset}) {
    std::vector<uint16_t> usable;
    std::string reason;
    if (!ze::UsablePagesOfPmtPage(page, offset, entries, pages_per_block, &usable, &reason)) {
      FUZZ_CHECK(!reason.empty());
      continue;
    }
    for (size_t i = 0; i < usable.size(); ++i) {
      FUZZ_CHECK(usable[i] < pages_per_block);
      if (i > 0) FUZZ_CHECK(usable[i] > usable[i - 1]);
    }
    std::vector<uint16_t> list(pages_per_block, 0);
    uint16_t count = 0;
    ze::FillSystemPageList(usable, list, &count);
    FUZZ_CHECK(count <= list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      FUZZ_CHECK(i < count ? list[i] == usable[i] : list[i] == 0xFFFF);
    }
  }
  return 0;
}
