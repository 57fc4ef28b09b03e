// The volume level's reader of a disk's first sector, over sectors the station did not write.
// Input: four bytes of the disk's size in sectors, then the sector (cut or padded to 512 bytes).
// Invariants: every problem is named with a text and a byte inside the sector; an entry is
// listed only when its type is not 0; at most four entries, in slot order.
#include <array>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "mbr_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sim::check;
  uint64_t disk = 0;
  for (size_t i = 0; i < 4; ++i) disk |= uint64_t{i < size ? data[i] : uint8_t{0}} << (8 * i);
  std::array<uint8_t, kSectorBytes> sector{};
  if (size > 4) std::memcpy(sector.data(), data + 4, std::min(size - 4, sector.size()));
  const std::vector<MbrEntry> entries =
      ReadMbr(sector, disk, [&](uint32_t byte, const std::string& text) {
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(byte < kSectorBytes);
      });
  FUZZ_CHECK(entries.size() <= kMbrEntries);
  for (size_t i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(entries[i].type != 0);
    if (i > 0) FUZZ_CHECK(entries[i].slot > entries[i - 1].slot);
  }
  (void)PartitionTypeOf(
      std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 8)));
  return 0;
}
