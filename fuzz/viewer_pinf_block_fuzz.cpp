// The viewer's PINF parser over a block as the flash gives it. Byte 0 picks the parsed length
// (2048 or 4096); the rest is the block, zero-filled. The block is copied into a buffer of exactly
// that length, so a read past it is caught by the address sanitizer.
// Invariants: the texts keep at most 31 bytes; a failed parse leaves the parsed flag clear; a
// second parse of the same bytes gives the same result and values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "viewer/pinf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const size_t length =
      (input.U8() & 1) != 0 ? viewer::pinf::kImageSize : viewer::pinf::kShortBlock;
  const std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> block(length, 0);
  std::copy_n(rest.begin(), std::min(rest.size(), length), block.begin());
  viewer::CPinfReader reader;
  const bool parsed = reader.Parse(block.data(), block.size());
  FUZZ_CHECK(parsed == reader.parsed());
  for (const viewer::PinfText* text :
       {&reader.first_text(), &reader.second_text(), &reader.serial_text()}) {
    FUZZ_CHECK(text->length <= viewer::pinf::kTextMax);
  }
  if (parsed) {
    const std::string serial = reader.serial_text().str();
    const auto organisation = reader.GetFlashOrganisation();
    const size_t records = reader.records().size();
    viewer::CPinfReader again;
    FUZZ_CHECK(again.Parse(block.data(), block.size()));
    FUZZ_CHECK(again.serial_text().str() == serial);
    FUZZ_CHECK(again.GetFlashOrganisation() == organisation);
    FUZZ_CHECK(again.records().size() == records);
  }
  return 0;
}
