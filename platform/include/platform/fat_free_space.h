#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/api.h"

// Free space of a FAT volume read from its own sectors: the boot sector's layout and the free
// entries of the first FAT, for volumes that are not mounted on the host.
namespace platform {

struct PLATFORM_API FatLayout {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0;
  uint32_t fat_count = 0;
  uint32_t root_entries = 0;
  uint32_t total_sectors = 0;
  uint32_t sectors_per_fat = 0;
  uint32_t clusters = 0;  // data clusters, numbered 2 .. clusters + 1
  uint8_t fat_bits = 0;   // 12, 16 or 32, by the cluster count
  uint64_t ClusterBytes() const { return uint64_t{bytes_per_sector} * sectors_per_cluster; }
  // The bytes of the first FAT that hold the entries of every cluster.
  uint64_t FatBytesNeeded() const;
};

// The layout of a FAT boot sector (55 AA, a sector size of 512 to 4096 bytes, a power-of-two
// cluster size, at least one FAT, a data area inside the volume); nothing for any other sector.
PLATFORM_API std::optional<FatLayout> ReadFatLayout(std::span<const uint8_t> boot_sector);

// The free clusters among 2 .. clusters + 1 of the first FAT's bytes; nothing when `fat` holds
// fewer than FatBytesNeeded() bytes. FAT32 entries count by their low 28 bits.
PLATFORM_API std::optional<uint32_t> CountFreeClusters(const FatLayout& layout,
                                                       std::span<const uint8_t> fat);

// The same count over the first FAT handed over piece by piece from its first byte, so that the
// FAT of a large volume (4 MiB for 32 GiB) is never held whole. A piece may end inside an entry.
class PLATFORM_API FreeClusterCounter {
 public:
  explicit FreeClusterCounter(const FatLayout& layout);
  // The FAT's next bytes.
  void Add(std::span<const uint8_t> bytes);
  // Nothing until FatBytesNeeded() bytes came (or for a layout without clusters).
  std::optional<uint32_t> Free() const;

 private:
  uint64_t EntryStart(uint64_t cluster) const;

  FatLayout layout_;
  uint64_t next_cluster_ = 2;
  uint64_t received_ = 0;
  // The bytes from carry_start_ up to received_: the start of an entry a piece cut.
  uint64_t carry_start_ = 0;
  uint8_t carry_[4] = {};
  uint32_t free_ = 0;
};

}  // namespace platform
