// The FAT32 boot area record that the in-band partition formatter writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_views.h"
#include "platform/byte_order.h"
#include "station/format/fat32_boot_area.h"

namespace station {
namespace {

using platform::GetLe16;
using platform::GetLe32;

using testing::Bytes;
using testing::Text;

// 10:20:31.450 on 5 March 2026.
constexpr LocalTime kTime{2026, 3, 5, 10, 20, 31, 450};

// Makes the record a caller hands to BuildFat32BootArea. The 0xCC fill shows up any byte the
// builder fails to set, and only the start and the size, its inputs, are given real values.
Fat32BootArea AreaOf(uint32_t sectors) {
  Fat32BootArea area;
  std::memset(&area, 0xCC, sizeof area);
  area.start_sector = 77;
  area.total_sectors = sectors;
  return area;
}

TEST(Fat32BootAreaTest, SixteenGibibytes) {
  Fat32BootArea area = AreaOf(33554432);
  ASSERT_TRUE(BuildFat32BootArea(&area, kTime));
  // The caller's start sector must survive the build; it is not copied into the hidden sectors
  // field, which is zero below.
  EXPECT_EQ(area.start_sector, 77u);
  EXPECT_EQ(area.reserved_sectors, 32u);
  EXPECT_EQ(area.fat_count, 2u);
  EXPECT_EQ(area.backup_boot_sector, 6u);
  EXPECT_EQ(area.sectors_per_fat, 16369u);
  // One write each for the boot sectors, their backup, the two FATs and the root directory.
  EXPECT_EQ(area.sector_writes, 5u);

  const uint8_t* b = area.boot_sector;
  EXPECT_EQ(Bytes(b, 11), Text("\xEB\x5A\x90MSDOS5.0"));
  EXPECT_EQ(GetLe16(b + 11), 512);
  EXPECT_EQ(b[13], 16);
  EXPECT_EQ(GetLe16(b + 14), 32);
  EXPECT_EQ(b[16], 2);
  // FAT32 has no fixed root directory, so its entry count is zero, as is the 16-bit sector count
  // next to it.
  EXPECT_EQ(Bytes(b + 17, 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(b[21], 0xF8);
  // A zero 16-bit FAT size sends readers to the 32-bit one at offset 36.
  EXPECT_EQ(GetLe16(b + 22), 0);
  EXPECT_EQ(GetLe16(b + 24), 63);
  EXPECT_EQ(GetLe16(b + 26), 255);
  EXPECT_EQ(GetLe32(b + 28), 0u);
  EXPECT_EQ(GetLe32(b + 32), 33554432u);
  EXPECT_EQ(GetLe32(b + 36), 16369u);
  EXPECT_EQ(GetLe32(b + 40), 0u);
  EXPECT_EQ(GetLe32(b + 44), 2u);
  EXPECT_EQ(GetLe16(b + 48), 1);
  EXPECT_EQ(GetLe16(b + 50), 6);
  EXPECT_EQ(Bytes(b + 52, 12), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(Bytes(b + 64, 3), (std::vector<uint8_t>{0x80, 0x00, 0x29}));
  // Low half (3 << 8) + 5 + (31 << 8) + 45, high half (10 << 8) + 20 + 2026.
  EXPECT_EQ(GetLe32(b + 67), (uint32_t{0x0A00 + 20 + 2026} << 16) | (0x0300 + 5 + 0x1F00 + 45));
  EXPECT_EQ(Bytes(b + 71, 11), Text("NO NAME    "));
  EXPECT_EQ(Bytes(b + 82, 8), Text("FAT32   "));
  EXPECT_NE(std::string(reinterpret_cast<const char*>(b + 90), 420).find("Non-system disk"),
            std::string::npos);
  EXPECT_EQ(Bytes(b + 510, 2), (std::vector<uint8_t>{0x55, 0xAA}));

  // FSInfo: 2,095,103 clusters, the root directory's taken.
  std::vector<uint8_t> fs_info(512, 0);
  std::memcpy(&fs_info[0], "RRaA", 4);
  std::memcpy(&fs_info[484], "rrAa", 4);
  // (33,554,432 - 32 - 2 × 16,369) / 16 gives 2,095,103 whole clusters; the root directory takes
  // cluster 2, so the search for a free one starts at 3.
  platform::PutLe32(&fs_info[488], 2095103 - 1);
  platform::PutLe32(&fs_info[492], 3);
  // The length is passed because the literal begins with zero bytes.
  std::memcpy(&fs_info[508], "\x00\x00\x55\xAA", 4);
  EXPECT_EQ(Bytes(area.fs_info, 512), fs_info);

  std::vector<uint8_t> fat(512, 0);
  // Three 32-bit entries: the media byte's, the second reserved one, and the end of chain for the
  // root directory in cluster 2.
  std::memcpy(&fat[0], "\xF8\xFF\xFF\x0F\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F", 12);
  EXPECT_EQ(Bytes(area.first_fat_sector, 512), fat);

  // The builder stamps the label entry; the name is the caller's.
  const uint8_t* entry = area.root_directory;
  EXPECT_EQ(entry[11], 0x08);
  // Seconds are stored in steps of two, so 31 becomes 15.
  EXPECT_EQ(GetLe16(entry + 22), 10 * 2048 + 20 * 32 + 15);
  EXPECT_EQ(GetLe16(entry + 24), (2026 - 1980) * 512 + 3 * 32 + 5);
}

TEST(Fat32BootAreaTest, SizesFat32CannotHoldAreRefused) {
  EXPECT_FALSE(BuildFat32BootArea(nullptr, kTime));
  // 66,593 sectors is the largest size here refused for too few clusters: one more sector gives
  // 66,594 - 32 - 2 × 513 = 65,536 clusters of one sector.
  for (uint32_t sectors : {0u, 0xFFFFu, 0x10000u, 66593u, 0xFFFFFFFFu}) {
    Fat32BootArea area = AreaOf(sectors);
    EXPECT_FALSE(BuildFat32BootArea(&area, kTime)) << sectors;
  }
  Fat32BootArea area = AreaOf(66594);
  EXPECT_TRUE(BuildFat32BootArea(&area, kTime));
  EXPECT_EQ(area.boot_sector[13], 1);
  // 2,048 sectors more is one MiB past 16 GiB, where the cluster doubles from 16 to 32 sectors.
  Fat32BootArea larger = AreaOf(33554432 + 2048);
  ASSERT_TRUE(BuildFat32BootArea(&larger, kTime));
  EXPECT_EQ(larger.boot_sector[13], 32);
}

// The name fills bytes 0 to 10 of the entry and the attribute is byte 11, so the twelfth character
// of a longer label would overwrite it.
TEST(Fat32BootAreaTest, TheLabelNeverReachesTheAttributeByte) {
  struct Case {
    const char* label;
    const char* name;  // null: no label entry
  };
  for (Case c : {Case{"data", "DATA       "}, Case{"ELEVENCHARS", "ELEVENCHARS"},
                 Case{"twelve chars", "TWELVE CHAR"}, Case{"", nullptr}, Case{nullptr, nullptr}}) {
    Fat32BootArea area = AreaOf(1000000);
    ASSERT_TRUE(BuildFat32BootArea(&area, kTime));
    // The label is set after the build, which stamps the entry and writes the default name that
    // this call replaces.
    ASSERT_TRUE(SetFat32AreaLabel(&area, c.label));
    std::string what = c.label == nullptr ? "(null)" : c.label;
    if (c.name == nullptr) {
      // Without a label the whole entry is cleared, the builder's attribute and time included, yet
      // the call still succeeds.
      EXPECT_EQ(Bytes(area.root_directory, 32), std::vector<uint8_t>(32, 0)) << what;
      EXPECT_EQ(Bytes(area.boot_sector + 71, 11), Text("NO NAME    ")) << what;
      continue;
    }
    EXPECT_EQ(Bytes(area.root_directory, 11), Text(c.name)) << what;
    EXPECT_EQ(area.root_directory[11], 0x08) << what;
    EXPECT_EQ(Bytes(area.boot_sector + 71, 11), Text(c.name)) << what;
  }
  EXPECT_FALSE(SetFat32AreaLabel(nullptr, "X"));
}

}  // namespace
}  // namespace station
