// Free space of FAT volumes from their first FAT, against what mtools says of the same images.
#include "platform/fat_free_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_run.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

// Always returns `length` bytes: the buffer starts as zeros, so whatever a short read or a file
// that did not open leaves unread stays 0.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

// Takes the number from the last line of the mdir listing that reads "... bytes free". Only digits
// between the line's start and that text are kept, so a number grouped as "1 457 664" becomes
// 1457664.
uint64_t MtoolsBytesFree(const std::string& image) {
  const ProgramResult listing =
      RunProgram({"mdir", "-i", image, "::/"}, 60000, {"MTOOLS_SKIP_CHECK=1"});
  const size_t end = listing.output.find(" bytes free");
  EXPECT_NE(end, std::string::npos) << listing.output;
  // EXPECT_NE does not end the function, so this return keeps the loop below from running with
  // npos as its end.
  if (end == std::string::npos) return 0;
  std::string digits;
  for (size_t i = listing.output.rfind('\n', end) + 1; i < end; ++i) {
    if (std::isdigit(static_cast<unsigned char>(listing.output[i]))) digits += listing.output[i];
  }
  return std::stoull(digits);
}

TEST(FatFreeSpaceTest, CountsWhatMtoolsCountsOnEveryFatKind) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string file = folder.File("payload.bin");
  std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
  struct Case {
    int bits;
    uint64_t kib;
  };
  // The sizes are in KiB, the unit mkfs.fat takes for its block count, and the kind is also forced
  // with -F.
  for (const Case& c : {Case{12, 1440}, Case{16, 65536}, Case{32, 270000}}) {
    SCOPED_TRACE(c.bits);
    const std::string image = folder.File("fat" + std::to_string(c.bits) + ".img");
    ASSERT_TRUE(
        RunProgram({"mkfs.fat", "-C", "-F", std::to_string(c.bits), image, std::to_string(c.kib)},
                   60000)
            .Succeeded());
    // The empty volume has to come first: the copied payload stays in the image, so the second
    // round measures the same volume with clusters in use.
    for (bool with_file : {false, true}) {
      if (with_file) {
        ASSERT_TRUE(RunProgram({"mcopy", "-i", image, file, "::/PAYLOAD.BIN"}, 60000,
                               {"MTOOLS_SKIP_CHECK=1"})
                        .Succeeded());
      }
      const auto layout = ReadFatLayout(ReadBytes(image, 0, 512));
      ASSERT_TRUE(layout.has_value());
      // The first FAT follows the reserved sectors, so with 32 of them it starts at byte 32 * 512
      // = 16384. The images have 512-byte sectors.
      EXPECT_EQ(layout->fat_bits, c.bits);
      const auto fat = ReadBytes(image, uint64_t{layout->reserved_sectors} * 512,
                                 static_cast<size_t>(layout->FatBytesNeeded()));
      const auto free = CountFreeClusters(*layout, fat);
      ASSERT_TRUE(free.has_value());
      EXPECT_EQ(*free * layout->ClusterBytes(), MtoolsBytesFree(image)) << with_file;
      // A FAT cut short counts nothing.
      EXPECT_FALSE(CountFreeClusters(*layout, std::span(fat).first(fat.size() - 1)).has_value());
      // Read piece by piece, also in pieces that end inside an entry, it counts the same.
      for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{512}, size_t{4099}}) {
        // A FAT12 entry takes one and a half bytes, a FAT16 entry two and a FAT32 entry four, so
        // pieces of 1 or 7 bytes cut through entries and the counter must carry the rest over to
        // the next Add.
        FreeClusterCounter counter(*layout);
        for (size_t at = 0; at < fat.size(); at += piece) {
          // No count is given before the last byte of the FAT has been added.
          EXPECT_FALSE(counter.Free().has_value()) << piece << " " << at;
          // The last piece may be shorter: 10 bytes in pieces of 7 go in as 7 and 3.
          counter.Add(std::span(fat).subspan(at, std::min(piece, fat.size() - at)));
        }
        EXPECT_EQ(counter.Free(), free) << with_file << " " << piece;
      }
    }
  }
}

// Builds a boot sector up from zeros, so each refusal has a known cause.
TEST(FatFreeSpaceTest, SectorsThatAreNoFatBootSector) {
  std::vector<uint8_t> sector(512, 0);
  EXPECT_FALSE(ReadFatLayout(sector).has_value());  // no 55 AA
  sector[510] = 0x55;
  sector[511] = 0xAA;
  EXPECT_FALSE(ReadFatLayout(sector).has_value());  // no layout at all
  sector[11] = 0x00;
  sector[12] = 0x02;  // 512 bytes per sector
  sector[13] = 3;     // a cluster size that is no power of two
  sector[14] = 1;
  sector[16] = 2;
  // Little-endian 0x0B40 is 2880 sectors, which at 512 bytes each make 1440 KiB.
  sector[19] = 0x40;
  sector[20] = 0x0B;
  sector[22] = 9;
  EXPECT_FALSE(ReadFatLayout(sector).has_value());
  // Only the cluster size changes here, which shows that the 3 alone caused the refusal above.
  sector[13] = 1;
  EXPECT_TRUE(ReadFatLayout(sector).has_value());
  EXPECT_FALSE(ReadFatLayout(std::span(sector).first(511)).has_value());
}

}  // namespace
}  // namespace platform
