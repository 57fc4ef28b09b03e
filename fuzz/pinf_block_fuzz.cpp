// The information window's PINF page reader over a page as the flash gives it: the whole input is
// the page, of any length (a longer one is cut to the 4096-byte image). The page is copied into a
// buffer of exactly that length, so a read past it is caught by the address sanitizer.
// Invariants: the texts keep at most their field; a group list never passes the image; a second
// parse of the same bytes gives the same result, message and fields.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "station/ui/info/pinf_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> page(data, data + size);
  station::ui::CPinfBlock block;
  const bool parsed = block.Parse(page.data(), static_cast<uint32_t>(page.size()));
  FUZZ_CHECK(block.text(0).size() <= 31 && block.text(1).size() <= 31 &&
             block.text(2).size() <= 41);
  FUZZ_CHECK(block.group_pages().size() <= 2048);
  uint8_t organisation[18];
  uint8_t entry9[10];
  block.GetFlashOrganization(organisation);
  block.GetEntry9(entry9);
  station::ui::CPinfBlock again;
  FUZZ_CHECK(again.Parse(page.data(), static_cast<uint32_t>(page.size())) == parsed);
  FUZZ_CHECK(again.message() == block.message());
  uint8_t organisation2[18];
  uint8_t entry92[10];
  again.GetFlashOrganization(organisation2);
  again.GetEntry9(entry92);
  FUZZ_CHECK(std::memcmp(organisation, organisation2, sizeof organisation) == 0);
  FUZZ_CHECK(std::memcmp(entry9, entry92, sizeof entry9) == 0);
  return 0;
}
