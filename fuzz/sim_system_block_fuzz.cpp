// The simulated controller's reading of the system block pages (LINF record, PINF page, FIRM
// page) from flash pages the station did not write. Input: pages per block (16-bit), blocks of
// the chip (16-bit), then the page bytes. Invariants: a record found in a page is a slot's own
// record; a PINF page the record names lies inside the flash and gives the record back; a PINF
// page that passes carries its magic and sums to 0; a FIRM page that decodes lists at most 32
// pages in use, none of them the unused mark; every refusal names its cause.
#include <numeric>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "system_block_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint32_t pages_per_block = input.U16();
  const uint64_t blocks = input.U16();
  const std::span<const uint8_t> page = input.Rest();

  std::string reason;
  if (std::optional<sim::boot::LinfRecord> record = sim::boot::FindLinfRecord(page)) {
    bool own = false;
    for (size_t at = 0; at < page.size() && at < 3072 && !own; at += 128) {
      own = sim::boot::DecodeLinfRecord(page.subspan(at)) == record;
    }
    FUZZ_CHECK(own);
    sim::boot::PageInBlock where;
    if (sim::boot::PinfPageOf(*record, pages_per_block, blocks, &where, &reason)) {
      FUZZ_CHECK(where.block < blocks && where.page < pages_per_block);
      const uint32_t units = (pages_per_block == 192 ? 256 : pages_per_block) / 64;
      FUZZ_CHECK(where.block * units + where.page / 64 == record->pinf_unit);
      FUZZ_CHECK(where.page % 64 == record->pinf_page_in_unit);
    } else {
      FUZZ_CHECK(!reason.empty());
    }
  }

  reason.clear();
  if (sim::boot::CheckPinfPage(page, &reason)) {
    FUZZ_CHECK(page.size() >= 512 && page[0] == 'P' && page[4] == 0x11);
    FUZZ_CHECK(std::accumulate(page.begin(), page.begin() + 512, 0u) % 256 == 0);
  } else {
    FUZZ_CHECK(!reason.empty());
  }

  reason.clear();
  std::vector<uint16_t> entries;
  if (sim::boot::DecodeFirmPage(page, &entries, &reason)) {
    FUZZ_CHECK(sim::boot::IsFirmPage(page));
    FUZZ_CHECK(!entries.empty() && entries.size() <= 32);
    for (uint16_t entry : entries) FUZZ_CHECK(entry != 0xFFFF);
  } else {
    FUZZ_CHECK(!reason.empty());
  }
  return 0;
}
