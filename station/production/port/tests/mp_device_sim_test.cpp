// The device object against simulated drives, opened by path as the window opens them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "station/port/mp_device.h"

namespace station::port {
namespace {

using platform::testing::InstalledFakeClock;

// Each test creates a simulated drive in a folder, opens it by path and hands the handle to a
// CMPDevice, which then owns it together with the library handle it opens on it. Calls go through
// the device, and the results are compared with the drive's configuration or with the state of the
// raw handles. The handles are given back before the simulated drives are cleared away.
class MpDeviceSimTest : public sim::testing::FlowTest {
 protected:
  // Destroying the device releases its handles. device_ is null afterwards, so nothing may use it
  // after this.
  void CloseDrives() override { device_.reset(); }

  // Makes a new drive at every call and remembers its folder, so that a test can open the same
  // drive again. The caller must pass the handle to a device, or it stays open.
  HANDLE OpenDrive(const sim::DriveConfig& config) {
    folder_ = CreateDrive(config);
    HANDLE drive = platform::OpenDrive(("sim:" + folder_).c_str());
    EXPECT_NE(drive, nullptr);
    return drive;
  }

  // A firmware image of the simulator's writer carrying the NAND and NFTL modules.
  std::string WriteImage() {
    const std::string path = NewFolder() + "/firmware.bin";
    // The writer is given a path whose folder may not exist yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sim::FirmwareImageLayout layout;
    std::string reason;
    // The section is added to the layout first and filled in place through its pointer. A failure
    // is reported with its reason but does not stop the helper, which still returns the path.
    EXPECT_TRUE(sim::MakeSyntheticSection(0x41, {{"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  // Declared before device_, so the clock is installed before the device is made and outlives it.
  InstalledFakeClock clock_;
  std::string folder_;
  std::unique_ptr<CMPDevice> device_ = std::make_unique<CMPDevice>();
};

// The device owns both handles from the open on; each is released exactly once, by Close or by
// the destructor, and a second Close releases nothing again.
TEST_F(MpDeviceSimTest, CloseReleasesEachHandleOnce) {
  sim::DriveConfig config;
  config.model = "ZE260";
  for (bool explicit_close : {true, false}) {
    auto device = std::make_unique<CMPDevice>();
    HANDLE drive = OpenDrive(config);
    ASSERT_TRUE(device->Open(drive, false));
    // Saved now, because the device gives null after Close and the check at the end needs the old
    // value.
    ZE_HANDLE handle = device->library_handle();
    ASSERT_NE(handle, nullptr);
    if (explicit_close) {
      device->Close();
      EXPECT_EQ(device->library_handle(), nullptr);
      EXPECT_EQ(device->drive_handle(), nullptr);
      device->Close();
    }
    // In the first round this runs after two calls of Close and must find nothing left to release;
    // in the second it is the only release.
    device.reset();
    // Closing the saved handles once more serves as the probe: both calls refuse a handle that is
    // already closed, so success here would mean that the device had left it open.
    EXPECT_EQ(ZE_CloseDevice(handle), 0) << "the library handle was not released";
    EXPECT_FALSE(platform::CloseDrive(drive)) << "the drive handle was not released";
  }
}

TEST_F(MpDeviceSimTest, SecondOpenReleasesTheFirstHandles) {
  sim::DriveConfig config;
  config.model = "ZE260";
  HANDLE first_drive = OpenDrive(config);
  ASSERT_TRUE(device_->Open(first_drive, false));
  ZE_HANDLE first_handle = device_->library_handle();
  // The second handle is opened while the device still holds the first, so the two cannot have the
  // same value, and the inequality below shows a real change.
  ASSERT_TRUE(device_->Open(platform::OpenDrive(("sim:" + folder_).c_str()), false));
  EXPECT_NE(device_->drive_handle(), first_drive);
  EXPECT_EQ(ZE_CloseDevice(first_handle), 0);
  EXPECT_FALSE(platform::CloseDrive(first_drive));
}

// ZE260 has only a production class: the current open finds none and keeps the drive handle,
// the downgrade open takes it.
TEST_F(MpDeviceSimTest, CurrentOpenOfADowngradeOnlyControllerFailsAndKeepsTheDrive) {
  sim::DriveConfig config;
  config.model = "ZE260";
  HANDLE drive = OpenDrive(config);
  // The device keeps the drive handle even though the open fails, so the caller must not close it;
  // the Close below does.
  EXPECT_FALSE(device_->Open(drive, true));
  EXPECT_EQ(device_->library_handle(), nullptr);
  EXPECT_EQ(device_->drive_handle(), drive);
  EXPECT_EQ(device_->SetCERouter(0, 0x76543210), 0);
  // The forwards hand the null handle to the library, which refuses it.
  ZeInquiryInfo info{};
  EXPECT_EQ(device_->Inquiry(&info), 0);
  device_->Close();
  EXPECT_FALSE(platform::CloseDrive(drive));

  // A separate device on a newly created drive, released when the test body ends.
  CMPDevice downgrade;
  ASSERT_TRUE(downgrade.Open(OpenDrive(config), false));
  EXPECT_NE(downgrade.library_handle(), nullptr);
  EXPECT_EQ(downgrade.SetCERouter(1, 0x01234567), 1);
}

TEST_F(MpDeviceSimTest, InquiryDeviceMapAndFirmwarePathThroughTheDevice) {
  sim::DriveConfig config;
  config.model = "ZE210";
  config.id = {0x98, 0xDE, 0x94, 0x93};
  config.trailing = "1.02";
  config.flash = sim::FlashGeometry{2, 2, 1, 2, 64, 256, 16384, 1952};
  ASSERT_TRUE(device_->Open(OpenDrive(config), false));

  ZeInquiryInfo info{};
  ASSERT_EQ(device_->Inquiry(&info), 1);
  // Built from pointer and length, so the field needs no ending zero.
  EXPECT_EQ(std::string(info.model, info.model_length), "ZE210");
  EXPECT_EQ(std::string(info.trailing, info.trailing_length), "1.02");
  EXPECT_EQ(info.id[0], 0x98);

  const std::string image = WriteImage();
  device_->SetFirmwareFilePath(image.c_str());
  EXPECT_EQ(device_->image_package_path(), image);
  // SetFirmwareFilePath is not asked for a result here; the library's last error shows whether the
  // path was accepted.
  EXPECT_EQ(ZE_GetLastError(device_->library_handle()), 0u);

  struct Seen {
    int calls = 0;
    uint8_t channels = 0;
    uint8_t banks = 0;
    std::vector<uint8_t> first_id;
  } seen;
  // The lambda captures nothing, as a plain function pointer is needed, and reaches seen through
  // the user argument.
  ASSERT_EQ(device_->GetDeviceMapEx(
                [](const ZeDeviceMap* map, void* user) {
                  auto* s = static_cast<Seen*>(user);
                  ++s->calls;
                  s->channels = map->channels;
                  s->banks = map->banks;
                  // The bytes are copied inside the callback, since the map may not last beyond
                  // it. A null map leaves first_id empty, which fails the check below.
                  if (map->map != nullptr) s->first_id.assign(map->map, map->map + map->third);
                },
                &seen),
            1)
      << std::hex << ZE_GetLastError(device_->library_handle());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.channels, 2);
  EXPECT_GE(seen.banks, 2);
  EXPECT_FALSE(seen.first_id.empty());
  EXPECT_EQ(device_->GetDeviceMap(), 1);

  device_->ExecuteFileDisable(1);
  // Null clears the stored path and also reaches the library, which records it as an error.
  device_->SetFirmwareFilePath(nullptr);
  EXPECT_EQ(device_->image_package_path(), "");
  EXPECT_EQ(ZE_GetLastError(device_->library_handle()), ZE_ERROR_FIRMWARE_PATH);
}

// A drive that is already running its firmware: the NFTL version and the capacity of its
// logical blocks.
TEST_F(MpDeviceSimTest, BootedDriveGivesItsNftlVersionAndCapacity) {
  sim::DriveConfig config;
  config.model = "ZE170";
  config.firmware_on_flash = true;
  config.nftl_version = {0x03, 0x01, 0x00, 0x07};
  config.lba_sectors = 123456;
  ASSERT_TRUE(device_->Open(OpenDrive(config), false));
  // The boot goes to the library directly, through the handle the device owns, and comes before
  // both queries.
  ASSERT_EQ(ZE_BootFirmware(device_->library_handle()), 1);
  uint32_t version = 0;
  ASSERT_EQ(device_->GetNFTLVersion(&version), 1);
  const uint8_t expected[4] = {0x03, 0x01, 0x00, 0x07};
  // Compared byte by byte in memory order, so the check does not depend on how the machine orders
  // the bytes of an integer; on a little-endian one the value is 0x07000103.
  EXPECT_EQ(std::memcmp(&version, expected, 4), 0);
  // The capacity comes back in sectors, the configured count without any rounding.
  EXPECT_EQ(device_->GetCapacity(), 123456u);
}

}  // namespace
}  // namespace station::port
