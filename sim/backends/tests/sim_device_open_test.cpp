// Opening simulated drives by path, drive letter and disk number, and their volume controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device_folders.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"

namespace platform {
namespace {

using testing::TempFolder;

// Each test starts with a freshly made drive folder and with the device folders pointing at a
// temporary volumes folder, then reaches the drive by "sim:" path, drive letter or disk number.
// The tests check that the three routes name one disk, that a failed open leaves the right last
// error and reason, and that a volume lock belongs to one handle. Open records each handle it gets
// and CloseDrives closes the recorded ones, so a test that closes a handle itself must also take
// it out of handles_.
class SimDeviceTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    std::string reason;
    Refusals(drive_folder_);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // drive.
    ASSERT_TRUE(sim::CreateDrive(drive_folder_, sim::DriveConfig{}, &reason)) << reason;
    std::filesystem::create_directories(volumes_.path());
    folders_.volumes = volumes_.path();
    scope_ = std::make_unique<ScopedDeviceFolders>(folders_);
  }
  void CloseDrives() override {
    for (HANDLE handle : handles_) CloseDrive(handle);
  }
  HANDLE Open(const std::string& path) {
    HANDLE handle = OpenDevice(path.c_str());
    // A null handle is not recorded, so CloseDrives never passes one to CloseDrive.
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  StorageDeviceNumber NumberOf(HANDLE handle) {
    StorageDeviceNumber number;
    // A fatal assertion needs a function that returns void, so a failure here is only recorded and
    // the caller still gets a number back.
    EXPECT_TRUE(GetStorageDeviceNumber(handle, number));
    return number;
  }

  TempFolder drives_;
  // Built from drives_, so it must stay declared after it.
  std::string drive_folder_ = drives_.File("one");
  TempFolder volumes_;
  DeviceFolders folders_;
  // Declared after folders_ and volumes_, so it is destroyed before them.
  std::unique_ptr<ScopedDeviceFolders> scope_;
  std::vector<HANDLE> handles_;
};

TEST_F(SimDeviceTest, DriveVolumeAndPhysicalDriveHandlesNameOneDisk) {
  // The link's target is the text "sim:" plus the folder, not a file that exists; that text is
  // what ties the letter E to the drive.
  std::filesystem::create_symlink("sim:" + drive_folder_, volumes_.File("E"));
  HANDLE drive = Open("sim:" + drive_folder_);
  HANDLE volume = Open("\\\\.\\E:");
  ASSERT_NE(drive, nullptr);
  ASSERT_NE(volume, nullptr);
  StorageDeviceNumber of_drive = NumberOf(drive);
  StorageDeviceNumber of_volume = NumberOf(volume);
  EXPECT_EQ(of_drive.device_type, kFileDeviceDisk);
  EXPECT_GE(of_drive.device_number, kFirstSimDriveNumber);
  // Partition 0 stands for the whole disk and 1 for the volume on it; the equal device numbers
  // show that both are one disk.
  EXPECT_EQ(of_drive.partition_number, 0u);
  EXPECT_EQ(of_volume.device_type, kFileDeviceDisk);
  EXPECT_EQ(of_volume.device_number, of_drive.device_number);
  EXPECT_EQ(of_volume.partition_number, 1u);

  HANDLE physical = Open("\\\\.\\PHYSICALDRIVE" + std::to_string(of_drive.device_number));
  ASSERT_NE(physical, nullptr);
  EXPECT_EQ(NumberOf(physical).device_number, of_drive.device_number);
  // The folder comes back in canonical form, so the expected path is resolved too and a link in
  // the temporary path makes no difference.
  EXPECT_EQ(SimDriveFolder(of_drive.device_number),
            std::filesystem::canonical(drive_folder_).string());
}

TEST_F(SimDeviceTest, PathsThatNameNothingFailWithTheirError) {
  struct Case {
    std::string path;
    uint32_t error;
  };
  // An empty path is a bad parameter, while a well-formed path to a missing folder, letter or disk
  // number is a file not found.
  const std::vector<Case> cases = {
      {"", error::kInvalidParameter},
      {"sim:" + drives_.File("none"), error::kFileNotFound},
      {"\\\\.\\Q:", error::kFileNotFound},
      {"\\\\.\\PHYSICALDRIVE" + std::to_string(kFirstSimDriveNumber + 0xFFFF),
       error::kFileNotFound},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the error of the case before cannot pass for this one's.
    SetLastError(error::kSuccess);
    EXPECT_EQ(Open(c.path), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

// A damaged drive folder is not "nothing here": the open names the damaged file and line.
TEST_F(SimDeviceTest, ADamagedDriveFailsWithTheSimulatorsReason) {
  struct Case {
    const char* file;
    const char* content;
    const char* reason;
  };
  const Case cases[] = {
      {"drive.ini", "", "drive.ini is empty"},
      {"drive.ini", "[controller]\nmodel = ZE2", "drive.ini ends in the middle of line 2"},
      {"drive.ini", "garbage\n", "drive.ini, line 1"},
      {"state.ini", "garbage\n", "state.ini, line 1"},
  };
  for (const Case& c : cases) {
    // File name and content together make a folder name that differs for each case, so CreateDrive
    // always starts on a new folder.
    const std::string folder = drives_.File(std::string("damaged-") + c.file + c.content);
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(folder, sim::DriveConfig{}, &reason)) << reason;
    // The temporary stream closes at the end of the statement, so the damaged content is on disk
    // before the open below.
    std::ofstream(std::filesystem::path(folder) / c.file, std::ios::trunc) << c.content;
    // An older reason is planted first; the open has to replace it with its own.
    SetLastErrorReason("an older failure");
    EXPECT_EQ(OpenDrive(("sim:" + folder).c_str()), nullptr) << c.file << c.content;
    EXPECT_EQ(GetLastError(), error::kGenFailure) << c.file << c.content;
    EXPECT_NE(LastErrorReason().find(c.reason), std::string::npos)
        << LastErrorReason() << " lacks " << c.reason;
  }
  SetLastErrorReason("an older failure");
  EXPECT_EQ(OpenDrive(("sim:" + drives_.File("none")).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  EXPECT_NE(LastErrorReason().find("no simulated drive at"), std::string::npos)
      << LastErrorReason();
}

TEST_F(SimDeviceTest, OneHandleAtATimeLocksADrive) {
  HANDLE first = Open("sim:" + drive_folder_);
  HANDLE second = Open("sim:" + drive_folder_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(LockVolume(first));
  // Locking again through the handle that holds the lock succeeds.
  EXPECT_TRUE(LockVolume(first));
  SetLastError(error::kSuccess);
  EXPECT_FALSE(LockVolume(second));
  EXPECT_EQ(GetLastError(), error::kAccessDenied);
  // Only the holder can unlock: this attempt fails and leaves the lock with the first handle,
  // whose own unlock then succeeds.
  EXPECT_FALSE(UnlockVolume(second));
  ASSERT_TRUE(UnlockVolume(first));
  ASSERT_TRUE(LockVolume(second));
  // Closing the holder gives the lock up.
  ASSERT_TRUE(CloseDrive(second));
  // The second handle was recorded last and is closed already; removing it keeps CloseDrives from
  // closing it twice.
  handles_.pop_back();
  EXPECT_TRUE(LockVolume(first));
}

}  // namespace
}  // namespace platform
