// What the first sector of a drive says of its volume.
#include "platform/volume_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace platform {
namespace {

// Drive length in sectors. Every case that must not yield a partition expects the extent {0,
// kDisk, false}, the whole drive.
constexpr uint64_t kDisk = 1000000;

// Fills entry 1 of the table at byte 446: flag at +0, type at +4, then start and length as
// little-endian words at +8 and +12. The other three 16-byte entries stay zero, and 55 AA closes
// the sector.
std::vector<uint8_t> PartitionSector(uint32_t start, uint32_t sectors, uint8_t type = 0x0C) {
  std::vector<uint8_t> sector(512, 0);
  sector[446] = 0x80;
  sector[450] = type;
  PutLe32(&sector[454], start);
  PutLe32(&sector[458], sectors);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

TEST(VolumeIdentityTest, PartitionOneOfAValidTableElseTheWholeDrive) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sector;
    VolumeExtent extent;
  };
  std::vector<Case> cases;
  cases.push_back({"a valid table", PartitionSector(128, 995902), {128, 995902, true}});
  // 63 + (kDisk - 63) is exactly kDisk, so an entry may end at the drive's end without counting as
  // past it.
  cases.push_back(
      {"ending at the drive's end", PartitionSector(63, kDisk - 63), {63, kDisk - 63, true}});
  // 128 + 1000000 = 1000128, which is 128 sectors too many.
  auto past = PartitionSector(128, kDisk);
  cases.push_back({"an entry past the drive's end", past, {0, kDisk, false}});
  auto unsigned_sector = PartitionSector(128, 1000);
  unsigned_sector[511] = 0;
  cases.push_back({"no 55 AA", unsigned_sector, {0, kDisk, false}});
  auto flag = PartitionSector(128, 1000);
  // Entry 1 stays valid here, so a bad flag in another entry is enough to refuse the whole table.
  flag[446 + 16] = 0x12;  // entry 2's boot flag
  cases.push_back({"a boot flag that is neither 0x00 nor 0x80", flag, {0, kDisk, false}});
  cases.push_back({"no type", PartitionSector(128, 1000, 0), {0, kDisk, false}});
  cases.push_back({"a start at sector 0", PartitionSector(0, 1000), {0, kDisk, false}});
  cases.push_back({"no sectors", PartitionSector(128, 0), {0, kDisk, false}});
  // Boot sectors whose bytes 446.. happen to look like a table.
  for (auto [offset, name] : {std::pair<size_t, const char*>{3, "NTFS    "},
                              {3, "EXFAT   "},
                              {54, "FAT16   "},
                              {54, "FAT12   "},
                              {82, "FAT32   "}}) {
    // The table in this sector is well formed; the file system name alone must turn the answer to
    // the whole drive.
    auto boot = PartitionSector(128, 1000);
    std::memcpy(&boot[offset], name, 8);
    cases.push_back({name, boot, {0, kDisk, false}});
  }
  cases.push_back({"a short sector", std::vector<uint8_t>(100, 0), {0, kDisk, false}});
  for (const Case& c : cases) {
    const VolumeExtent extent = VolumeOfDisk(c.sector, kDisk);
    EXPECT_EQ(extent.first_sector, c.extent.first_sector) << c.what;
    EXPECT_EQ(extent.sectors, c.extent.sectors) << c.what;
    EXPECT_EQ(extent.partitioned, c.extent.partitioned) << c.what;
  }
}

TEST(VolumeIdentityTest, BootSectorNames) {
  struct Case {
    size_t offset;
    const char* name;
    FileSystemName kind;
  };
  // The last two cases differ by one letter or put a correct name at another type's offset;
  // neither may match.
  for (const Case& c :
       {Case{3, "NTFS    ", FileSystemName::kNtfs}, Case{3, "EXFAT   ", FileSystemName::kExfat},
        Case{54, "FAT12   ", FileSystemName::kFat12}, Case{54, "FAT16   ", FileSystemName::kFat16},
        Case{82, "FAT32   ", FileSystemName::kFat32}, Case{3, "NTFX    ", FileSystemName::kNone},
        Case{54, "FAT32   ", FileSystemName::kNone}}) {
    std::vector<uint8_t> sector(512, 0);
    // Copies the eight characters without the terminator, so the padding spaces are part of the
    // name.
    std::memcpy(&sector[c.offset], c.name, 8);
    EXPECT_EQ(BootSectorFileSystem(sector), c.kind) << c.name << " at " << c.offset;
  }
  // One byte less than a sector gives no name.
  EXPECT_EQ(BootSectorFileSystem(std::vector<uint8_t>(511, 0)), FileSystemName::kNone);
}

}  // namespace
}  // namespace platform
