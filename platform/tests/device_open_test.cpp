// Opening devices by path, and the disk controls every device shares.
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

namespace platform {
namespace {

using testing::TempFolder;

// Each row pins all four results, so a field that does not apply to the kind must come back empty
// or 0. The letter is returned in upper case ("e:" gives 'E'), and the drive prefix matches in
// either spelling. 4294967295 is the largest number 32 bits hold; one more turns the path into a
// plain kUsbNode name.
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

// Flushing succeeds on a device that refuses the other controls, and it sends no request to it.
// Once the drive is closed, the same call fails on the handle itself.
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
  // Resetting the last error first proves that the code read below was set by this flush and is
  // not the kNotSupported left from above.
  SetLastError(error::kSuccess);
  EXPECT_FALSE(FlushDevice(handle));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
}

// The controls are checked by the command bytes that reach the recording device, in the order of
// the calls.
TEST(DiskControls, MediaRemovalAndEjectAreScsiCommands) {
  std::shared_ptr<testing::RecordingDevice::State> state;
  HANDLE handle = testing::OpenRecordingDrive(state);
  EXPECT_TRUE(SetMediaRemoval(handle, true));
  EXPECT_TRUE(SetMediaRemoval(handle, false));
  EXPECT_TRUE(EjectMedia(handle));
  // This has to stop the test on a wrong count, because the checks below index requests 0 to 2.
  ASSERT_EQ(state->requests.size(), 3u);
  using Cdb6 = std::array<uint8_t, 6>;
  auto first_six = [&](size_t i) {
    Cdb6 cdb;
    std::copy_n(state->requests[i].cdb.begin(), 6, cdb.begin());
    return cdb;
  };
  // 0x1E is the SCSI command PREVENT ALLOW MEDIUM REMOVAL; the low bit of byte 4 is 1 to hold the
  // medium and 0 to release it.
  EXPECT_EQ(first_six(0), (Cdb6{0x1E, 0, 0, 0, 1, 0}));
  EXPECT_EQ(first_six(1), (Cdb6{0x1E, 0, 0, 0, 0, 0}));
  // 0x1B is START STOP UNIT. The 2 in byte 4 sets the load/eject bit and leaves the start bit
  // clear, which means stop and eject.
  EXPECT_EQ(first_six(2), (Cdb6{0x1B, 0, 0, 0, 2, 0}));
  EXPECT_EQ(state->requests[2].cdb_length, 6);
  EXPECT_EQ(state->requests[2].transfer_length, 0u);

  // A drive that refuses the command has not ejected anything.
  state->fallback.scsi_status = kScsiCheckCondition;
  // The recording device now answers with a check condition, which the caller must see as false
  // and kIoDevice.
  SetLastError(error::kSuccess);
  EXPECT_FALSE(EjectMedia(handle));
  EXPECT_EQ(GetLastError(), error::kIoDevice);
  CloseDrive(handle);
}

}  // namespace
}  // namespace platform
