// The partition sector byte for byte, read back by sfdisk; the boot sector names the verification
// asks for; the Windows version codes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/program_run.h"
#include "platform/testing/temp_folder.h"
#include "station/format/format_driver.h"

namespace station {
namespace {

// One volume size with the 16 bytes expected in the first partition entry and the type as sfdisk
// prints it.
struct SectorCase {
  uint64_t sectors;
  uint32_t file_system;
  std::vector<uint8_t> entry;  // bytes 446..461
  const char* sfdisk_type;
};

// In the first case 130 whole cylinders make 2088450 sectors; less the start of 128 that is
// 2088322, or 0x1FDD82, stored low byte first, and the end cylinder is 129, or 0x81. The last case
// is past the cylinder limit: nothing is cut, the length is 16777216 - 128 = 0xFFFF80, and the end
// bytes are both 0xFF.
const SectorCase kCases[] = {
    {2097152,
     kFileSystemFat32,
     {0x80, 0x01, 0x80, 0x00, 0x0C, 0xFE, 0x3F, 0x81, 0x80, 0x00, 0x00, 0x00, 0x82, 0xDD, 0x1F,
      0x00},
     "c"},
    {1048576,
     kFileSystemFat16,
     {0x80, 0x01, 0x80, 0x00, 0x0E, 0xFE, 0x3F, 0x40, 0x80, 0x00, 0x00, 0x00, 0x81, 0xEE, 0x0F,
      0x00},
     "e"},
    {16777216,
     kFileSystemNtfs,
     {0x80, 0x01, 0x80, 0x00, 0x07, 0xFE, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF,
      0x00},
     "7"},
};

TEST(PartitionSectorTest, EntryBytesAndWhatSfdiskReads) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  for (const SectorCase& c : kCases) {
    SCOPED_TRACE(c.sectors);
    PartitionSector sector;
    ASSERT_TRUE(BuildPartitionSector(c.file_system, c.sectors, kPartitionStartLba, sector));
    EXPECT_EQ(std::vector<uint8_t>(sector.bytes.begin() + 446, sector.bytes.begin() + 462),
              c.entry);
    // The other three entries, 3 * 16 bytes, must be empty.
    EXPECT_EQ(std::vector<uint8_t>(sector.bytes.begin() + 462, sector.bytes.begin() + 510),
              std::vector<uint8_t>(48, 0));
    EXPECT_EQ(sector.bytes[510], 0x55);
    EXPECT_EQ(sector.bytes[511], 0xAA);
    // The boot loader carries the three texts it can show.
    const std::string code(sector.bytes.begin(), sector.bytes.begin() + 446);
    for (const char* text : {"Invalid partition table", "Error loading operating system",
                             "Missing operating system"}) {
      EXPECT_NE(code.find(text), std::string::npos) << text;
    }

    // A disk of that size holding the sector, as sfdisk reads it: inside the disk.
    const std::string disk = folder.File("disk.img");
    {
      std::ofstream out(disk, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(sector.bytes.data()), 512);
    }
    // Extends the file with zeros to the size of the disk, so that sfdisk can compare the
    // partition with the disk's real end.
    std::filesystem::resize_file(disk, c.sectors * 512);
    const platform::ProgramResult dump = platform::RunProgram({"sfdisk", "--dump", disk}, 60000);
    ASSERT_TRUE(dump.Succeeded()) << dump.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        dump.output, match, std::regex("start= *([0-9]+), size= *([0-9]+), type=([0-9a-f]+)")))
        << dump.output;
    EXPECT_EQ(std::stoull(match[1]), kPartitionStartLba);
    EXPECT_EQ(std::stoull(match[2]), sector.partition_sectors);
    EXPECT_EQ(match[3], c.sfdisk_type);
    // In the first case 128 + 2088322 = 2088450, which is within 2097152.
    EXPECT_LE(std::stoull(match[1]) + std::stoull(match[2]), c.sectors);
    const platform::ProgramResult verify =
        platform::RunProgram({"sfdisk", "--verify", disk}, 60000);
    EXPECT_TRUE(verify.Succeeded()) << verify.output;
  }
}

TEST(PartitionSectorTest, SizesAndTypesThatGiveNoPartitionAreRefused) {
  PartitionSector sector;
  // An arbitrary mark that shows below whether a refused call wrote to the sector.
  sector.partition_sectors = 77;
  // Below one cylinder the cut size would wrap.
  EXPECT_FALSE(BuildPartitionSector(kFileSystemFat32, 16064, kPartitionStartLba, sector));
  // 16064 is one sector short of a cylinder of 255 * 63 and is cut to 0, while 16065 keeps one
  // cylinder and leaves 15937.
  EXPECT_EQ(PartitionSectorsFor(16064, kPartitionStartLba), 0u);
  EXPECT_EQ(PartitionSectorsFor(16065, kPartitionStartLba), 16065u - 128);
  EXPECT_EQ(PartitionSectorsFor(0, kPartitionStartLba), 0u);
  EXPECT_EQ(sector.partition_sectors, 77u);
  // The size is a good one here, so the refusal can come only from the file system number.
  for (uint32_t file_system : {0u, 5u, 7u}) {
    EXPECT_FALSE(BuildPartitionSector(file_system, 2097152, kPartitionStartLba, sector));
  }
  // exFAT shares NTFS's type.
  ASSERT_TRUE(BuildPartitionSector(kFileSystemExfat, 2097152, kPartitionStartLba, sector));
  // Byte 450 is the type byte, 4 into the entry that starts at 446.
  EXPECT_EQ(sector.bytes[450], 0x07);
}

TEST(BootSectorHoldsTest, EachNameOnlyForItsOwnFileSystem) {
  // The name is placed where the file system keeps it in its boot sector: offset 54 for FAT16, 82
  // for FAT32, and 3 for NTFS and exFAT.
  struct Case {
    size_t offset;
    const char* name;
    uint32_t file_system;
  };
  const Case cases[] = {{54, "FAT16   ", kFileSystemFat16},
                        {82, "FAT32   ", kFileSystemFat32},
                        {3, "NTFS    ", kFileSystemNtfs},
                        {3, "EXFAT   ", kFileSystemExfat}};
  for (const Case& c : cases) {
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(&sector[c.offset], c.name, 8);
    // The right name is not enough while the last two bytes are still zero.
    EXPECT_FALSE(BootSectorHolds(sector.data(), c.file_system)) << c.name << " without 55 AA";
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Every name is tried against all four numbers, so a match for a neighbouring file system
    // would be noticed too.
    for (uint32_t file_system = 1; file_system <= 4; ++file_system) {
      EXPECT_EQ(BootSectorHolds(sector.data(), file_system), file_system == c.file_system)
          << c.name << " for " << file_system;
    }
  }
  // Any one of the letters is no NTFS name.
  for (const char* near : {"N       ", "NTFX    ", "TFSN    ", "NTFS\0   "}) {
    std::vector<uint8_t> sector(512, 0);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Copies a fixed 8 bytes, because one of the names has a zero in the middle where a string
    // copy would stop.
    std::memcpy(&sector[3], near, 8);
    EXPECT_FALSE(BootSectorHolds(sector.data(), kFileSystemNtfs)) << near;
  }
  EXPECT_FALSE(BootSectorHolds(nullptr, kFileSystemFat32));
}

TEST(WindowsVersionCodeTest, VersionsAndThisHost) {
  struct Case {
    uint32_t major, minor, code;
  };
  // 6.0 and 6.1 share the code 60, and versions outside the known ones, such as 5.2 and 10.0, give
  // 0.
  for (const Case& c : {Case{5, 1, 51}, Case{5, 0, 50}, Case{6, 0, 60}, Case{6, 1, 60},
                        Case{5, 2, 0}, Case{6, 2, 0}, Case{10, 0, 0}}) {
    EXPECT_EQ(WindowsVersionCodeOf(c.major, c.minor), c.code) << c.major << "." << c.minor;
  }
  // The code 0 is below 51, which decides the wording RefreshVolume logs for a failed update.
  EXPECT_EQ(WindowsVersionCode(), 0u);
}

}  // namespace
}  // namespace station
