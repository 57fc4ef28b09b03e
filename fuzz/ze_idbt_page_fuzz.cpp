// The IDBT page reader over any bytes a flash page may give. Invariants: a page is taken exactly
// when it is long enough and begins with "IDBT", and its fields are the page's bytes; a raw read
// gives a page only when it is one; a table page written as a soft-ECC code word, inverted or
// not, always reads back as written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/idbt_page.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "sorting/data_randomiser.h"
#include "zeecc.h"

namespace {

void CheckFields(std::span<const uint8_t> page) {
  namespace f = ze::idbt_page;
  const auto fields = ze::ParseIdbtPage(page);
  const bool taken =
      page.size() >= f::kTable + f::kTableBytes && std::memcmp(page.data(), "IDBT", 4) == 0;
  FUZZ_CHECK(fields.has_value() == taken);
  if (!fields) return;
  FUZZ_CHECK(fields->kind == page[f::kKind]);
  FUZZ_CHECK(fields->total_blocks == platform::GetBe16(&page[f::kTotalBlocks]));
  FUZZ_CHECK(fields->bad_blocks == platform::GetBe16(&page[f::kBadBlocks]));
  FUZZ_CHECK(fields->slc_block == platform::GetBe16(&page[f::kSlcBlock]));
  FUZZ_CHECK(fields->slc_page == platform::GetBe16(&page[f::kSlcPage]));
  FUZZ_CHECK(fields->part_number_9 == static_cast<char>(page[f::kPartNumber9]));
  FUZZ_CHECK(fields->part_number_11 == static_cast<char>(page[f::kPartNumber11]));
  FUZZ_CHECK(fields->x_mark == (page[f::kXMark] == 'X'));
  FUZZ_CHECK(fields->table.data() == page.data() + f::kTable);
  FUZZ_CHECK(fields->table.size() == f::kTableBytes);
  const SortingIDBTResult result = ze::IdbtResultOf(&*fields, fields->total_blocks);
  FUZZ_CHECK(result.badBlocks == fields->bad_blocks && result.flags == fields->kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t mode = input.U8();
  const uint16_t seed = input.U16();
  const std::span<const uint8_t> rest = input.Rest();
  if (mode % 2 == 0) {
    // Whatever a read gave: parsed as a page, and decoded as a raw read.
    CheckFields(rest);
    const auto page = ze::DecodeTablePage(rest, seed);
    if (page) {
      FUZZ_CHECK(std::memcmp(page->data(), "IDBT", 4) == 0);
      CheckFields(*page);
    }
    if (rest.size() >= 4 && std::memcmp(rest.data(), "IDBT", 4) == 0) {
      FUZZ_CHECK(page.has_value());
      const size_t n = std::min(rest.size(), page->size());
      FUZZ_CHECK(std::equal(rest.begin(), rest.begin() + n, page->begin()));
      FUZZ_CHECK(std::all_of(page->begin() + n, page->end(), [](uint8_t b) { return b == 0xFF; }));
    }
    return 0;
  }
  // A table page made of the input, written as the sorting run writes it.
  std::vector<uint8_t> page(ze::idbt_page::kPageBytes, 0);
  std::copy_n(rest.begin(), std::min(rest.size(), page.size()), page.begin());
  std::memcpy(page.data(), "IDBT", 4);
  const uint32_t code_length = ze::TablePageCodeLength();
  FUZZ_CHECK(code_length == 4380);
  std::vector<uint8_t> raw(4608, 0xFF);
  FUZZ_CHECK(enEncode_ecc_noHeader(page.data(), 4096, raw.data(), static_cast<int>(code_length)) ==
             1);
  sorting::ScrambleBuffer(raw.data(), seed, static_cast<uint16_t>(code_length));
  if ((mode & 2) != 0) {
    for (uint32_t i = 0; i < code_length; ++i) raw[i] = static_cast<uint8_t>(~raw[i]);
  }
  // A data page that happens to begin with "IDBT" as stored is taken as it stands.
  if (std::memcmp(raw.data(), "IDBT", 4) == 0) return 0;
  const auto read = ze::DecodeTablePage(raw, seed);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(std::equal(page.begin(), page.end(), read->begin()));
  return 0;
}
