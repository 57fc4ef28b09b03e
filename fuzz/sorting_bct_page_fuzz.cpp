// The BCT page reader over a page read back from flash. Invariants: a page read as valid has
// plane entries that end at its content length and a check byte that balances it, so building a
// page from the lists read gives back the same content and check byte; two reads agree; a refused
// page leaves the lists untouched.
#include <algorithm>

#include "badcolumn/bct_page.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sorting::BctPlaneLists lists = {{0xABCD}};
  const sorting::BctParse result = sorting::ParseBctPage(data, size, &lists);
  sorting::BctPlaneLists again;
  FUZZ_CHECK(sorting::ParseBctPage(data, size, &again) == result);
  if (result != sorting::BctParse::kOk) {
    FUZZ_CHECK(lists == (sorting::BctPlaneLists{{0xABCD}}));
    return 0;
  }
  FUZZ_CHECK(again == lists);
  const size_t length = sorting::BctContentLength(lists);
  FUZZ_CHECK(length < size);
  sorting::BctPage page;
  FUZZ_CHECK(sorting::BuildBctPage(lists, &page));
  FUZZ_CHECK(std::equal(page.begin(), page.begin() + static_cast<long>(length) + 1, data));
  return 0;
}
