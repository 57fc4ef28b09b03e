// The FAT16 system image: boot sector, FATs, root directory and label.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_views.h"
#include "platform/byte_order.h"
#include "station/format/format16.h"

namespace station {
namespace {

using platform::GetLe16;
using platform::GetLe32;

using testing::Bytes;
using testing::Text;

// PrepareLayout builds the system area in memory, and the tests read it back as raw bytes at fixed
// offsets, with no disk involved. Here 22 reserved sectors, two FATs of 245 and 32 root directory
// sectors put the first data sector at 22 + 490 + 32 = 544, which rounds up to 640 sectors, a
// whole number of 64 KiB pieces.
TEST(Fat16ImageTest, BootSectorOfAMillionSectors) {
  CFormat16 format;
  ASSERT_TRUE(format.PrepareLayout(1000000, "", 0));
  ASSERT_EQ(format.GetImageSize(), 640u * 512);
  const uint8_t* b = format.GetImageBuffer();
  EXPECT_EQ(Bytes(b, 3), (std::vector<uint8_t>{0xEB, 0x3C, 0x90}));
  EXPECT_EQ(Bytes(b + 3, 8), Text("MSDOS5.0"));
  EXPECT_EQ(GetLe16(b + 11), 512);
  EXPECT_EQ(b[13], 16);
  EXPECT_EQ(GetLe16(b + 14), 22);
  EXPECT_EQ(b[16], 2);
  EXPECT_EQ(GetLe16(b + 17), 512);
  // A million sectors do not fit in 16 bits, so this field stays zero and the 32-bit count at
  // offset 32 holds the size.
  EXPECT_EQ(GetLe16(b + 19), 0);
  EXPECT_EQ(b[21], 0xF8);
  EXPECT_EQ(GetLe16(b + 22), 245);
  EXPECT_EQ(GetLe16(b + 24), 63);
  EXPECT_EQ(GetLe16(b + 26), 255);
  EXPECT_EQ(GetLe32(b + 28), 0u);
  EXPECT_EQ(GetLe32(b + 32), 1000000u);
  EXPECT_EQ(Bytes(b + 36, 3), (std::vector<uint8_t>{0x00, 0x00, 0x29}));
  EXPECT_EQ(Bytes(b + 39, 4), (std::vector<uint8_t>{0xB9, 0x18, 0xD1, 0xE4}));
  EXPECT_EQ(Bytes(b + 43, 11), Text("NO NAME    "));
  EXPECT_EQ(Bytes(b + 54, 8), Text("FAT16   "));
  // The search covers the 448 bytes from offset 62 up to the signature at 510, so the message may
  // move within the boot code.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(b + 62), 448).find("Non-system disk"),
            std::string::npos);
  EXPECT_EQ(Bytes(b + 510, 2), (std::vector<uint8_t>{0x55, 0xAA}));
  // The two sectors behind the boot sector and everything between the FATs' first sectors.
  for (uint32_t i = 512; i < 22 * 512; ++i) ASSERT_EQ(b[i], 0) << i;

  // Entry 0 repeats the media byte 0xF8 from the boot sector and entry 1 is all ones; clusters are
  // numbered from 2.
  const std::vector<uint8_t> first_fat{0xF8, 0xFF, 0xFF, 0xFF};
  for (uint32_t fat_sector : {22u, 22u + 245}) {
    EXPECT_EQ(Bytes(b + fat_sector * 512, 4), first_fat) << fat_sector;
    for (uint32_t i = 4; i < 512; ++i) ASSERT_EQ(b[fat_sector * 512 + i], 0) << fat_sector;
  }
  EXPECT_EQ(format.FirstDataSector(), 544u);
  // With an empty label the root directory, sectors 512 to 543, has no entry, and the padding up
  // to sector 640 must be zero too because it is written to the volume.
  for (uint32_t i = 512 * 512; i < 640 * 512; ++i) ASSERT_EQ(b[i], 0) << "root directory " << i;
}

TEST(Fat16ImageTest, HiddenSectorsAreThePartitionStart) {
  CFormat16 format;
  ASSERT_TRUE(format.PrepareLayout(0x20000, nullptr, 128));
  EXPECT_EQ(GetLe32(format.GetImageBuffer() + 28), 128u);
}

TEST(Fat16ImageTest, LabelsAreUpperCaseAndBlankPaddedInBothPlaces) {
  struct Case {
    const char* label;
    const char* name;  // null: no label entry
  };
  // Names are cut at eleven characters, and a label of blanks alone counts as none.
  for (Case c : {Case{"data", "DATA       "}, Case{"Eleven Char", "ELEVEN CHAR"},
                 Case{"longer than eleven", "LONGER THAN"}, Case{"", nullptr},
                 Case{nullptr, nullptr}, Case{"   ", nullptr}}) {
    CFormat16 format;
    ASSERT_TRUE(format.PrepareLayout(100000, c.label));
    const uint8_t* image = format.GetImageBuffer();
    // The label entry is the first in the root directory, which follows the reserved sectors and
    // both FATs.
    const uint8_t* entry = image + (format.ReservedSectors() + 2 * format.SectorsPerFat()) * 512;
    std::string what = c.label == nullptr ? "(null)" : c.label;
    if (c.name == nullptr) {
      EXPECT_EQ(Bytes(image + 43, 11), Text("NO NAME    ")) << what;
      EXPECT_EQ(Bytes(entry, 32), std::vector<uint8_t>(32, 0)) << what;
      continue;
    }
    EXPECT_EQ(Bytes(image + 43, 11), Text(c.name)) << what;
    std::vector<uint8_t> expected(32, 0);
    // Exactly eleven bytes are copied, leaving out the terminator; the attribute byte comes next.
    std::memcpy(expected.data(), c.name, 11);
    expected[11] = 0x08;
    platform::PutLe16(&expected[22], 0x7993);
    platform::PutLe16(&expected[24], 0x3A34);
    EXPECT_EQ(Bytes(entry, 32), expected) << what;
  }
}

TEST(Fat16ImageTest, ImageIsWholeSixtyFourKibPiecesInsideTheVolume) {
  for (uint32_t sectors : {4181u, 5000u, 65535u, 65536u, 73534u, 0x200000u, 0x3FFF7Fu}) {
    CFormat16 format;
    ASSERT_TRUE(format.PrepareLayout(sectors, "X")) << sectors;
    EXPECT_EQ(format.GetImageSize() % 65536, 0u) << sectors;
    // Rounding up must not push the image past the end of a small volume: 4,181 sectors need 96,
    // rounded to 128.
    EXPECT_LE(format.GetImageSize() / 512, sectors) << sectors;
    EXPECT_GE(format.GetImageSize() / 512, format.FirstDataSector()) << sectors;
  }
}

TEST(Fat16ImageTest, ARefusedSizeLeavesNoImageBehind) {
  CFormat16 format;
  // A successful layout comes first, so a refusal has an old image to drop.
  ASSERT_TRUE(format.PrepareLayout(100000, "OLD"));
  // The sizes fail for different reasons: 33 and 127 are smaller than the image, 4,180 falls short
  // of 4,085 clusters, 0x7FFCC0 reaches 65,525 clusters and 0x800000 has no cluster size.
  for (uint32_t sectors : {33u, 127u, 4180u, 0x7FFCC0u, 0x800000u}) {
    EXPECT_FALSE(format.PrepareLayout(sectors, "NEW")) << sectors;
    EXPECT_EQ(format.GetImageBuffer(), nullptr) << sectors;
    EXPECT_EQ(format.GetImageSize(), 0u) << sectors;
  }
  // The in-band formatter may still lay out the sizes only the volume formatter refuses.
  ASSERT_TRUE(format.PrepareLayout(0x400000, ""));
  EXPECT_EQ(format.SectorsPerCluster(), 128u);
}

}  // namespace
}  // namespace station
