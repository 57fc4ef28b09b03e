// The verification of a fresh format and the file-system check step, on booted simulated drives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/drive_letters.h"
#include "station/format/format_driver.h"
#include "station/format/test_pattern.h"
#include "volume_test_support.h"

namespace station::port {
namespace {

using testing::Tool;

class VerifyCheckTest : public testing::VolumeTest {
 protected:
  // Formats a new drive of `sectors` with `file_system` through the device's format step.
  void Formatted(uint32_t sectors, int file_system, int media_type = 0) {
    MakeDrive(sectors);
    CProductionSetting settings;
    settings.PartitionSetting.FormatType = file_system;
    settings.PartitionSetting.MediaType = media_type;
    settings.LabelName = "CHECK";
    settings.Check_FAT32 = 1;
    SetSettings(settings);
    ASSERT_TRUE(device_->FormatVolume());
  }

  // Which of the four file systems the verification passes the volume for.
  std::vector<uint32_t> VerifiedAs() {
    std::vector<uint32_t> passed;
    for (uint32_t file_system = kFileSystemFat16; file_system <= kFileSystemExfat; ++file_system) {
      CFormatDriver driver;
      if (driver.VerifyFormat('E', file_system)) passed.push_back(file_system);
    }
    return passed;
  }

  void WriteSector(uint64_t lba, const std::vector<uint8_t>& bytes) {
    std::fstream image(folder_ + "/lba.img", std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(static_cast<std::streamoff>(lba * 512));
    image.write(reinterpret_cast<const char*>(bytes.data()), 512);
  }
};

TEST_F(VerifyCheckTest, AFreshBootSectorPassesOnlyForItsOwnFileSystem) {
  struct Case {
    uint32_t sectors;
    int file_system;
  };
  for (const Case& c : {Case{1000000, 1}, Case{2097152, 2}, Case{1000000, 3}, Case{1000000, 4}}) {
    SCOPED_TRACE(c.file_system);
    Formatted(c.sectors, c.file_system);
    EXPECT_EQ(VerifiedAs(), std::vector<uint32_t>{static_cast<uint32_t>(c.file_system)});
  }
}

TEST_F(VerifyCheckTest, SectorsThatAreNoFreshFormatFail) {
  MakeDrive(1000000);
  CFormatDriver driver;
  driver.volume_size = 1000000;
  // A partition sector alone: the volume it names holds nothing yet.
  ASSERT_TRUE(driver.WritePartitionTable(kFileSystemFat32, 'E', kPartitionStartLba));
  EXPECT_TRUE(VerifiedAs().empty());

  // Copy-test pattern 3 ends 55 AA, but names no file system.
  std::vector<uint8_t> sector(512, 0);
  FillTestPattern(3, sector.data(), 512, nullptr);
  ASSERT_EQ(sector[510], 0x55);
  ASSERT_EQ(sector[511], 0xAA);
  WriteSector(0, sector);
  EXPECT_TRUE(VerifiedAs().empty());

  // A name that only begins like NTFS.
  std::fill(sector.begin(), sector.end(), 0);
  std::copy_n("NTFX    ", 8, sector.begin() + 3);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  WriteSector(0, sector);
  EXPECT_TRUE(VerifiedAs().empty());
  std::copy_n("NTFS    ", 8, sector.begin() + 3);
  WriteSector(0, sector);
  EXPECT_EQ(VerifiedAs(), std::vector<uint32_t>{kFileSystemNtfs});
}

TEST_F(VerifyCheckTest, CheckFatPassesFreshFileSystemsOfEveryKind) {
  struct Case {
    uint32_t sectors;
    int file_system;
    int media_type;
  };
  for (const Case& c : {Case{2097152, 2, 0}, Case{133120, 2, 0}, Case{2097152, 2, 1},
                        Case{1000000, 1, 0}, Case{1000000, 3, 0}, Case{1000000, 4, 1}}) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, type " + std::to_string(c.file_system));
    Formatted(c.sectors, c.file_system, c.media_type);
    EXPECT_TRUE(device_->CheckFat());
    // The free space the check asked for is the file system's own.
    uint64_t total = 0;
    uint64_t free = 0;
    ASSERT_TRUE(platform::GetDiskFreeSpace('E', total, free));
    EXPECT_LE(total, uint64_t{c.sectors} * 512);
    EXPECT_GT(total, uint64_t{c.sectors} * 512 / 2);
    // A fresh FAT16 uses no cluster; the others hold their root folder or metadata.
    EXPECT_EQ(free == total, c.file_system == 1);
    if (c.file_system <= 2) {
      const uint64_t offset = c.media_type == 1 ? kPartitionStartLba * 512 : 0;
      const platform::ProgramResult listing =
          Tool({"mdir", "-i", folder_ + "/lba.img@@" + std::to_string(offset), "::/"});
      std::string digits;
      const size_t end = listing.output.find(" bytes free");
      ASSERT_NE(end, std::string::npos) << listing.output;
      for (size_t i = listing.output.rfind('\n', end) + 1; i < end; ++i) {
        if (std::isdigit(static_cast<unsigned char>(listing.output[i])))
          digits += listing.output[i];
      }
      EXPECT_EQ(free, std::stoull(digits)) << listing.output;
    }
  }
}

TEST_F(VerifyCheckTest, CheckFatFailsAFileSystemThatHoldsAFile) {
  const std::string file = NewFolder() + ".txt";
  std::ofstream(file) << "left from an earlier run\n";
  for (int file_system : {2, 1}) {
    SCOPED_TRACE(file_system);
    Formatted(file_system == 2 ? 2097152 : 1000000, file_system);
    ASSERT_TRUE(Tool({"mcopy", "-i", folder_ + "/lba.img@@0", file, "::/OLD.TXT"}).Succeeded());
    EXPECT_FALSE(device_->CheckFat());
  }
  std::filesystem::remove(file);
}

TEST_F(VerifyCheckTest, CheckFatIsSkippedWhenTheSettingsSaySo) {
  MakeDrive(1000000);  // nothing formatted: a check would fail
  CProductionSetting settings;
  settings.Check_FAT32 = 0;
  SetSettings(settings);
  EXPECT_TRUE(device_->CheckFat());
  EXPECT_TRUE(clock_->sleeps().empty());
  settings.Check_FAT32 = 1;
  SetSettings(settings);
  EXPECT_FALSE(device_->CheckFat());
}

}  // namespace
}  // namespace station::port
