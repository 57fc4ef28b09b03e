// Storage, disk and volume controls, and the drive letter search.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device_folders.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "transport_test_support.h"

namespace station {
namespace {

using platform::testing::TempFolder;

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { disk_ = testing::AttachFakeDisk(transport_); }

  platform::testing::InstalledFakeClock clock_;
  CDriveTransport transport_;
  std::shared_ptr<testing::FakeDisk::State> disk_;
};

TEST_F(ControlsTest, LockingAVolumeInUseIsTriedTwentyTimesHalfASecondApart) {
  disk_->lock_failures = 1000;
  EXPECT_FALSE(transport_.LockVolume());
  EXPECT_EQ(disk_->lock_calls, 20u);
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>(19, 500));

  disk_->lock_calls = 0;
  disk_->lock_failures = 2;
  EXPECT_TRUE(transport_.LockVolume());
  EXPECT_EQ(disk_->lock_calls, 3u);
}

// While the handle that holds the lock can still run, the clock holds the pauses still: they are
// tries, not attempts, and the twenty attempts still come half a second apart after them.
TEST_F(ControlsTest, PausesTheClockHeldStillAreNoAttempts) {
  disk_->lock_failures = 1000;
  clock_->HoldPauses(50);
  EXPECT_FALSE(transport_.LockVolume());
  EXPECT_EQ(disk_->lock_calls, 70u);
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>(19, 500));
}

TEST_F(ControlsTest, TheSectorCountNeedsFiveHundredTwelveByteSectors) {
  disk_->partition.partition_length = 0x3B9ACA00;
  EXPECT_EQ(transport_.GetDiskSectorCount(), 0x3B9ACA00u / 512);
  disk_->geometry.bytes_per_sector = 4096;
  EXPECT_EQ(transport_.GetDiskSectorCount(), 0u);
}

TEST_F(ControlsTest, TheDeviceNumberIsTheDisks) {
  disk_->number = {platform::kFileDeviceDisk, 0x00800010, 1};
  uint32_t number = 0;
  ASSERT_TRUE(transport_.GetDeviceNumber(&number));
  EXPECT_EQ(number, 0x00800010u);
  platform::StorageDeviceNumber record;
  ASSERT_TRUE(transport_.GetDeviceNumber(&record));
  EXPECT_EQ(record.partition_number, 1u);
  EXPECT_FALSE(transport_.GetDeviceNumber(static_cast<uint32_t*>(nullptr)));
}

TEST_F(ControlsTest, PassThroughSuccessFlushesTheHandle) {
  uint8_t block[16] = {0x28};
  uint8_t data[512] = {};
  ASSERT_TRUE(transport_.PassThroughDirectIn(block, data, 512));
  ASSERT_TRUE(transport_.PassThroughOut(block, data, 512));
  EXPECT_EQ(disk_->flushes, 2u);
  ASSERT_TRUE(transport_.PassThroughIn(block, data, 512));
  EXPECT_EQ(disk_->flushes, 2u);
}

TEST_F(ControlsTest, NothingIsControlledWithoutAHandle) {
  transport_.Close();
  EXPECT_FALSE(transport_.LockVolume());
  EXPECT_FALSE(transport_.UnlockVolume());
  EXPECT_FALSE(transport_.DismountVolume());
  EXPECT_FALSE(transport_.UpdateDiskProperties());
  EXPECT_EQ(transport_.GetDiskSectorCount(), 0u);
  EXPECT_EQ(disk_->lock_calls, 0u);
  EXPECT_TRUE(clock_->sleeps().empty());
}

// Two simulated drives and a volume folder whose letters lead to them.
class DriveLetterSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(volumes_.path());
    platform::DeviceFolders folders;
    folders.volumes = volumes_.path();
    scope_ = std::make_unique<platform::ScopedDeviceFolders>(folders);
  }
  void Letter(char letter, const std::string& folder) {
    std::filesystem::create_symlink("sim:" + folder, volumes_.File(std::string(1, letter)));
  }

  testing::SimDrive one_drive_;
  testing::SimDrive two_drive_;
  std::string one_ = one_drive_.folder();
  std::string two_ = two_drive_.folder();
  TempFolder volumes_;
  std::unique_ptr<platform::ScopedDeviceFolders> scope_;
};

TEST_F(DriveLetterSearchTest, TheLetterOfTheSameDeviceIsFound) {
  Letter('E', one_);
  Letter('G', two_);
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(("sim:" + two_).c_str()));
  struct Case {
    uint32_t type;
    bool found;
    char letter;
  };
  // Simulated volumes are removable: asking for a fixed one finds them too, a CD-ROM never.
  for (Case c : {Case{2, true, 'G'}, Case{3, true, 'G'}, Case{5, false, 0}, Case{4, false, 0}}) {
    char letter = 0;
    EXPECT_EQ(transport.FindDriveLetter(&letter, c.type), c.found) << c.type;
    EXPECT_EQ(letter, c.letter) << c.type;
  }
  std::string name;
  ASSERT_TRUE(transport.GetVolumeNameOfDevice(2, &name));
  EXPECT_EQ(name, "Removable Disk (G:)");
}

TEST_F(DriveLetterSearchTest, LettersAToCAreNotSearched) {
  Letter('C', two_);
  Letter('E', one_);
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(("sim:" + two_).c_str()));
  char letter = 0;
  EXPECT_FALSE(transport.FindDriveLetter(&letter, 2));
  EXPECT_EQ(letter, 0);
  EXPECT_FALSE(transport.FindDriveLetter(nullptr, 2));
}

TEST_F(DriveLetterSearchTest, VolumeFunctionsWithoutAHandle) {
  Letter('E', one_);
  EXPECT_EQ(GetVolumeDisplayName('E'), "Removable Disk (E:)");
  EXPECT_EQ(GetVolumeDisplayName('F'), "F:");
  EXPECT_EQ(GetVolumeLabel('E'), "");
  // A drive in its boot code presents no disk: its volume answers no free space (the query's
  // READ CAPACITY is refused), and the used space stays as it was.
  one_drive_.ExpectRefusals("op 0x25", 1);
  uint32_t used = 1234;
  EXPECT_FALSE(CapacityText('E', &used));
  EXPECT_EQ(used, 1234u);
  EXPECT_FALSE(CapacityText('E', nullptr));
}

}  // namespace
}  // namespace station
