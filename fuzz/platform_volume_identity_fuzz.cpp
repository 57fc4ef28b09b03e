// What the first sector of a drive says of its volume, over any sector. Invariants: the volume
// always lies inside the drive; it is a partition only when the sector ends 55 AA and names no
// file system; a partition is exactly entry 1's start and size.
#include <algorithm>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/volume_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint64_t disk = input.U32();
  const std::span<const uint8_t> sector = input.Rest();
  const platform::FileSystemName name = platform::BootSectorFileSystem(sector);
  FUZZ_CHECK(sector.size() >= 512 || name == platform::FileSystemName::kNone);
  const platform::VolumeExtent extent = platform::VolumeOfDisk(sector, disk);
  FUZZ_CHECK(extent.first_sector + extent.sectors <= disk);
  if (!extent.partitioned) {
    FUZZ_CHECK(extent.first_sector == 0 && extent.sectors == disk);
    return 0;
  }
  FUZZ_CHECK(sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA);
  FUZZ_CHECK(name == platform::FileSystemName::kNone);
  FUZZ_CHECK(extent.first_sector == platform::GetLe32(&sector[454]));
  FUZZ_CHECK(extent.sectors == platform::GetLe32(&sector[458]));
  FUZZ_CHECK(extent.first_sector > 0 && extent.sectors > 0 && sector[450] != 0);
  return 0;
}
