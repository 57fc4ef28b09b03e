// The IDBT table reader of the information window and the viewer over any decoded page. Invariants:
// a page is taken exactly when it holds 4,096 bytes that begin "IDBT"; every field is the page's
// bytes at its offset; the bad blocks listed are those the bitmap marks, all below the bit count.
#include <cstring>

#include "formats/idbt_table_reader.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace r = formats::idbt_report;
  const std::span<const uint8_t> page(data, size);
  const auto table = formats::ParseIdbtTable(page);
  FUZZ_CHECK(table.has_value() == (size >= r::kPageBytes && std::memcmp(data, "IDBT", 4) == 0));
  if (!table) return 0;
  FUZZ_CHECK(std::memcmp(table->page.data(), data, r::kPageBytes) == 0);
  FUZZ_CHECK(table->bitmap_bits == platform::GetBe16(data + r::kBitmapBits));
  FUZZ_CHECK(table->sorting.year == (data[r::kYear] | data[r::kYear + 1] << 8));
  FUZZ_CHECK(table->sorting.good_blocks == platform::GetBe16(data + r::kGoodBlocks));
  FUZZ_CHECK(table->table_per_die == ((data[r::kFlags] & 0x10) != 0));
  uint32_t previous = 0;
  bool first = true;
  for (uint32_t block : table->BadBlocks()) {
    FUZZ_CHECK(block < table->bitmap_bits);
    FUZZ_CHECK(first || block > previous);
    const size_t byte = r::kBitmap + block / 8;
    FUZZ_CHECK(byte < r::kPageBytes && (data[byte] >> (block % 8) & 1) != 0);
    previous = block;
    first = false;
  }
  return 0;
}
