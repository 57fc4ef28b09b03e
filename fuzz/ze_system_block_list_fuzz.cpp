// The system block list of the table build's NFTL state record, over any bytes the record may
// hold. Invariants: at most eight entries, each the bytes of its place in the record, in
// increasing block order, none with the end marker as its device; the list stops before the
// record's end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "sysblock/system_block_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string end;
  const std::vector<ze::SystemBlockEntry> entries = ze::ReadSystemBlockList(data, size, &end);
  FUZZ_CHECK(entries.size() <= ze::kMaxSystemBlockEntries);
  FUZZ_CHECK(!end.empty());
  for (size_t n = 0; n < entries.size(); ++n) {
    const size_t at = ze::kSystemBlockListOffset + n * ze::kSystemBlockEntrySize;
    FUZZ_CHECK(at + ze::kSystemBlockEntrySize <= size);
    const ze::SystemBlockEntry& e = entries[n];
    FUZZ_CHECK(e.device == data[at] && e.device != ze::kSystemBlockListEnd);
    FUZZ_CHECK(e.block == platform::GetBe16(data + at + 1));
    FUZZ_CHECK(e.linf_page == platform::GetBe16(data + at + 3));
    FUZZ_CHECK(e.sector_offset == data[at + 5]);
    if (n > 0) FUZZ_CHECK(e.block > entries[n - 1].block);
  }
  return 0;
}
