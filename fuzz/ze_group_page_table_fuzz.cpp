// The group page table of the device's flash, for any mode, group and destination size. Invariants:
// the count never exceeds the destination, every listed page is a real page number (no empty
// entry inside the count), and nothing past the destination is written.
#include <vector>

#include "flash/group_page_table.h"
#include "fuzz_input.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int mode = static_cast<int8_t>(input.U8());
  const int selector = input.U8();
  const size_t capacity = input.U16() % 2048;

  ze::CGroupPageTable table(mode);
  table.SelectGroup(selector);
  std::vector<uint16_t> destination(capacity + 8, 0xBEEF);
  int count = -1;
  if (!table.GroupPageTable(std::span<uint16_t>(destination.data(), capacity), &count)) return 0;
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= capacity);
  for (int i = 0; i < count; ++i)
    FUZZ_CHECK(destination[static_cast<size_t>(i)] != PLM_EMPTY_ENTRY);
  for (size_t i = capacity; i < destination.size(); ++i) FUZZ_CHECK(destination[i] == 0xBEEF);
  return 0;
}
