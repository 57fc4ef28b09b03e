// Opening devices by path, and the volume and disk controls of simulated drives.
#include "platform/device_open.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device_folders.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"

namespace platform {
namespace {

using testing::TempFolder;

TEST(DevicePath, EachFormNamesItsKind) {
  struct Case {
    std::string path;
    DevicePathKind kind;
    std::string target;
    char letter;
    uint32_t number;
  };
  const std::vector<Case> cases = {
      {"sim:/drives/one", DevicePathKind::kSimDrive, "/drives/one", 0, 0},
      {"sim:", DevicePathKind::kInvalid, "", 0, 0},
      {"\\\\.\\e:", DevicePathKind::kVolumeLetter, "", 'E', 0},
      {"\\\\.\\PHYSICALDRIVE2", DevicePathKind::kPhysicalDrive, "", 0, 2},
      {"\\\\.\\PhysicalDrive4294967295", DevicePathKind::kPhysicalDrive, "", 0, 0xFFFFFFFF},
      {"\\\\.\\HCD0", DevicePathKind::kHostController, "", 0, 0},
      {"\\\\.\\USB#ROOT_HUB20#4&1&0#{f18a}", DevicePathKind::kUsbNode,
       "USB#ROOT_HUB20#4&1&0#{f18a}", 0, 0},
      // Not a number, or one that does not fit: a name like any other.
      {"\\\\.\\PHYSICALDRIVE", DevicePathKind::kUsbNode, "PHYSICALDRIVE", 0, 0},
      {"\\\\.\\PHYSICALDRIVE4294967296", DevicePathKind::kUsbNode, "PHYSICALDRIVE4294967296", 0, 0},
      {"\\\\.\\HCD+1", DevicePathKind::kUsbNode, "HCD+1", 0, 0},
      {"\\\\.\\", DevicePathKind::kInvalid, "", 0, 0},
      {"/dev/sg2", DevicePathKind::kNode, "/dev/sg2", 0, 0},
      {"", DevicePathKind::kInvalid, "", 0, 0},
  };
  for (const Case& c : cases) {
    DevicePath parsed = ParseDevicePath(c.path);
    EXPECT_EQ(parsed.kind, c.kind) << c.path;
    EXPECT_EQ(parsed.target, c.target) << c.path;
    EXPECT_EQ(parsed.letter, c.letter) << c.path;
    EXPECT_EQ(parsed.number, c.number) << c.path;
  }
}

class SimDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(drive_folder_, sim::DriveConfig{}, &reason)) << reason;
    std::filesystem::create_directories(volumes_.path());
    folders_.volumes = volumes_.path();
    scope_ = std::make_unique<ScopedDeviceFolders>(folders_);
  }
  void TearDown() override {
    for (HANDLE handle : handles_) CloseDrive(handle);
  }
  HANDLE Open(const std::string& path) {
    HANDLE handle = OpenDevice(path.c_str());
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  StorageDeviceNumber NumberOf(HANDLE handle) {
    StorageDeviceNumber number;
    EXPECT_TRUE(GetStorageDeviceNumber(handle, number));
    return number;
  }

  TempFolder drives_;
  std::string drive_folder_ = drives_.File("one");
  TempFolder volumes_;
  DeviceFolders folders_;
  std::unique_ptr<ScopedDeviceFolders> scope_;
  std::vector<HANDLE> handles_;
};

TEST_F(SimDeviceTest, DriveVolumeAndPhysicalDriveHandlesNameOneDisk) {
  std::filesystem::create_symlink("sim:" + drive_folder_, volumes_.File("E"));
  HANDLE drive = Open("sim:" + drive_folder_);
  HANDLE volume = Open("\\\\.\\E:");
  ASSERT_NE(drive, nullptr);
  ASSERT_NE(volume, nullptr);
  StorageDeviceNumber of_drive = NumberOf(drive);
  StorageDeviceNumber of_volume = NumberOf(volume);
  EXPECT_EQ(of_drive.device_type, kFileDeviceDisk);
  EXPECT_GE(of_drive.device_number, kFirstSimDriveNumber);
  EXPECT_EQ(of_drive.partition_number, 0u);
  EXPECT_EQ(of_volume.device_type, kFileDeviceDisk);
  EXPECT_EQ(of_volume.device_number, of_drive.device_number);
  EXPECT_EQ(of_volume.partition_number, 1u);

  HANDLE physical = Open("\\\\.\\PHYSICALDRIVE" + std::to_string(of_drive.device_number));
  ASSERT_NE(physical, nullptr);
  EXPECT_EQ(NumberOf(physical).device_number, of_drive.device_number);
  EXPECT_EQ(SimDriveFolder(of_drive.device_number),
            std::filesystem::canonical(drive_folder_).string());
}

TEST_F(SimDeviceTest, PathsThatNameNothingFailWithTheirError) {
  struct Case {
    std::string path;
    uint32_t error;
  };
  const std::vector<Case> cases = {
      {"", error::kInvalidParameter},
      {"sim:" + drives_.File("none"), error::kFileNotFound},
      {"\\\\.\\Q:", error::kFileNotFound},
      {"\\\\.\\PHYSICALDRIVE" + std::to_string(kFirstSimDriveNumber + 0xFFFF),
       error::kFileNotFound},
  };
  for (const Case& c : cases) {
    SetLastError(error::kSuccess);
    EXPECT_EQ(Open(c.path), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(SimDeviceTest, OneHandleAtATimeLocksADrive) {
  HANDLE first = Open("sim:" + drive_folder_);
  HANDLE second = Open("sim:" + drive_folder_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(LockVolume(first));
  EXPECT_TRUE(LockVolume(first));
  SetLastError(error::kSuccess);
  EXPECT_FALSE(LockVolume(second));
  EXPECT_EQ(GetLastError(), error::kAccessDenied);
  EXPECT_FALSE(UnlockVolume(second));
  ASSERT_TRUE(UnlockVolume(first));
  ASSERT_TRUE(LockVolume(second));
  // Closing the holder gives the lock up.
  ASSERT_TRUE(CloseDrive(second));
  handles_.pop_back();
  EXPECT_TRUE(LockVolume(first));
}

TEST(DiskControls, ADeviceWithoutControlsRefusesThemAndFlushesNothing) {
  std::shared_ptr<testing::RecordingDevice::State> state;
  HANDLE handle = testing::OpenRecordingDrive(state);
  StorageDeviceNumber number;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetStorageDeviceNumber(handle, number));
  EXPECT_EQ(GetLastError(), error::kNotSupported);
  EXPECT_FALSE(LockVolume(handle));
  EXPECT_TRUE(FlushDevice(handle));
  EXPECT_TRUE(state->requests.empty());
  CloseDrive(handle);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(FlushDevice(handle));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
}

TEST(DiskControls, MediaRemovalAndEjectAreScsiCommands) {
  std::shared_ptr<testing::RecordingDevice::State> state;
  HANDLE handle = testing::OpenRecordingDrive(state);
  EXPECT_TRUE(SetMediaRemoval(handle, true));
  EXPECT_TRUE(SetMediaRemoval(handle, false));
  EXPECT_TRUE(EjectMedia(handle));
  ASSERT_EQ(state->requests.size(), 3u);
  using Cdb6 = std::array<uint8_t, 6>;
  auto first_six = [&](size_t i) {
    Cdb6 cdb;
    std::copy_n(state->requests[i].cdb.begin(), 6, cdb.begin());
    return cdb;
  };
  EXPECT_EQ(first_six(0), (Cdb6{0x1E, 0, 0, 0, 1, 0}));
  EXPECT_EQ(first_six(1), (Cdb6{0x1E, 0, 0, 0, 0, 0}));
  EXPECT_EQ(first_six(2), (Cdb6{0x1B, 0, 0, 0, 2, 0}));
  EXPECT_EQ(state->requests[2].cdb_length, 6);
  EXPECT_EQ(state->requests[2].transfer_length, 0u);

  // A drive that refuses the command has not ejected anything.
  state->fallback.scsi_status = kScsiCheckCondition;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(EjectMedia(handle));
  EXPECT_EQ(GetLastError(), error::kIoDevice);
  CloseDrive(handle);
}

}  // namespace
}  // namespace platform
