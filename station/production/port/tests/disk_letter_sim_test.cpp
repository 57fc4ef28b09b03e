// A simulated drive's disk gets the first free letter when it appears and loses it when it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "held_lock_probe.h"
#include "platform/drive_letters.h"
#include "platform/storage_io.h"
#include "sim/drive_power.h"
#include "station/device/scsi_utility.h"
#include "station/port/drive_letter_lock.h"
#include "volume_test_support.h"

namespace station::port {
namespace {

class DiskLetterTest : public testing::VolumeTest {
 protected:
  void CloseDrives() override {
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }
  bool Ready() {
    SptiDriveHandle scsi;
    scsi.handle = drive_;
    return TestUnitReady(scsi) == 1;
  }
  HANDLE drive_ = nullptr;
};

TEST_F(DiskLetterTest, TheDiskTakesTheFirstFreeLetterWhileItIsThere) {
  // Letter D is taken by another volume already.
  std::filesystem::create_symlink("/dev/null", volumes_.File("D"));
  const std::string folder = CreateDrive(testing::BootedDrive(100000));
  const std::string device = "sim:" + std::filesystem::canonical(folder).string();
  drive_ = platform::OpenDrive(("sim:" + folder).c_str());
  ASSERT_NE(drive_, nullptr);
  ASSERT_TRUE(Ready());
  platform::LetterVolume volume;
  ASSERT_TRUE(platform::FindLetterVolume('E', volume));
  EXPECT_EQ(volume.device, device);
  // Asked again, the disk keeps its letter.
  EXPECT_EQ(platform::LinkDriveLetter(device), 'E');

  // Its power goes: it comes back in its boot code, which presents no disk.
  std::string reason;
  ASSERT_TRUE(sim::PowerCycleDrive(folder, &reason)) << reason;
  Refusals(folder).Expect("op 0x00", 1);
  EXPECT_FALSE(Ready());
  EXPECT_FALSE(platform::FindLetterVolume('E', volume));
  EXPECT_TRUE(platform::FindLetterVolume('D', volume));
}

TEST_F(DiskLetterTest, NoLettersWithoutAVolumeFolderOrAFreeLetter) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    std::filesystem::create_symlink("/dev/null", volumes_.File(std::string(1, letter)));
  }
  EXPECT_EQ(platform::LinkDriveLetter("sim:/nowhere"), 0);
  platform::DeviceFolders folders;
  folders.volumes = volumes_.File("missing");
  platform::ScopedDeviceFolders missing(folders);
  EXPECT_EQ(platform::LinkDriveLetter("sim:/nowhere"), 0);
  EXPECT_EQ(platform::UnlinkDriveLetters("sim:/nowhere"), 0);
}

// The letter step runs under the station-wide drive-letter lock: every wait of it, from the
// drive's wake-up to its letter, finds the lock held against the other ports.
TEST_F(DiskLetterTest, TheLetterStepHoldsTheStationWideLock) {
  MakeDrive(100000);
  CPortRecord record = device_->GetPortRecord();
  record.drive_letter = 0;
  record.drive_type = platform::kDriveRemovable;
  device_->SetPortRecord(&record);
  testing::HeldLockProbe probe(DriveLetterLock());
  platform::ScopedClock scope(probe);
  ASSERT_TRUE(device_->WaitDriveLetter());
  EXPECT_EQ(device_->GetPortRecord().drive_letter, 'E');
  EXPECT_GT(probe.sleeps(), 0);
  EXPECT_EQ(probe.held(), probe.sleeps());
  // Free again once the step ended.
  std::unique_lock<brisa::Mutex_Win> after(DriveLetterLock(), std::try_to_lock);
  EXPECT_TRUE(after.owns_lock());
}

}  // namespace
}  // namespace station::port
