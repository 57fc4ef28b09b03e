// The FAT free-space reader over any boot sector and FAT. Invariants: a layout it accepts has a
// power-of-two cluster and sector size and its FAT's entries fit the FAT; the free count never
// exceeds the clusters, a FAT short of its entries counts nothing, and a FAT read in pieces counts
// what it counts whole.
#include <algorithm>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/fat_free_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 512) return 0;
  const std::span<const uint8_t> boot(data, 512);
  const std::span<const uint8_t> fat(data + 512, size - 512);
  const auto layout = platform::ReadFatLayout(boot);
  if (!layout) return 0;
  FUZZ_CHECK(layout->bytes_per_sector >= 512 && layout->bytes_per_sector <= 4096);
  FUZZ_CHECK((layout->sectors_per_cluster & (layout->sectors_per_cluster - 1)) == 0);
  FUZZ_CHECK(layout->clusters > 0);
  FUZZ_CHECK(layout->fat_bits == 12 || layout->fat_bits == 16 || layout->fat_bits == 32);
  FUZZ_CHECK(layout->FatBytesNeeded() <=
             uint64_t{layout->sectors_per_fat} * layout->bytes_per_sector);
  const auto free = platform::CountFreeClusters(*layout, fat);
  FUZZ_CHECK(free.has_value() == (fat.size() >= layout->FatBytesNeeded()));
  if (free) FUZZ_CHECK(*free <= layout->clusters);
  // Handed over in pieces (of a size the input picks, up to one that cuts every entry), the FAT
  // counts the same.
  const size_t piece = size_t{data[0]} % 9 + 1;
  platform::FreeClusterCounter counter(*layout);
  for (size_t at = 0; at < fat.size(); at += piece) {
    counter.Add(fat.subspan(at, std::min(piece, fat.size() - at)));
  }
  FUZZ_CHECK(counter.Free() == free);
  return 0;
}
