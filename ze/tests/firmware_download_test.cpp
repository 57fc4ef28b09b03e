// A module taken from a written execute-firmware image through the export that loads the file,
// downloaded into a simulated drive and started there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_module.h"
#include "device/device.h"
#include "exports/ze_handle.h"
#include "formats/firmware_image.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim/testing/flow_test.h"
#include "ze_api.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::TempFolder;

std::string Text(const std::vector<std::string>& tags) {
  std::string text;
  for (const std::string& tag : tags) text += tag + " ";
  return text;
}

class FirmwareImageDriveTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    sim::DriveConfig config;
    config.model = "ZE260";
    std::filesystem::create_directories(folder_.path());
    drive_folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + drive_folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    handle_ = ZE_OpenDowngradeDevice(drive_);
    ASSERT_NE(handle_, nullptr);
    device_ = DeviceOf(handle_).get();
  }
  void CloseDrives() override {
    if (handle_ != nullptr) ZE_CloseDevice(handle_);
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  // An image written by the simulator's writer: NAND (and NFTL) in a section of mask bits 0x41,
  // LEDC in a section of mask bits 0x02 with two chunks of code.
  std::string WriteImage() {
    sim::FirmwareImageLayout layout;
    std::string reason;
    EXPECT_TRUE(sim::MakeSyntheticSection(0x41, {{"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    EXPECT_TRUE(sim::MakeSyntheticSection(0x02, {{"LEDC"}}, 3, 2000, {6, 8},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    const std::string path = folder_.File("firmware.bin");
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  std::vector<std::string> ListedModules() {
    std::vector<std::string> tags;
    for (const char* tag : {"INQU", "NAND", "EXEC", "TEPF", "NFTL"}) {
      uint8_t index = 0;
      if (device_->GetModuleIndex(reinterpret_cast<const uint8_t*>(tag), &index)) {
        if (tags.size() <= index) tags.resize(index + 1u);
        tags[index] = tag;
      }
    }
    return tags;
  }

  InstalledFakeClock clock_;
  TempFolder folder_;
  std::string drive_folder_;
  HANDLE drive_ = nullptr;
  ZE_HANDLE handle_ = nullptr;
  CZeDevice* device_ = nullptr;
};

TEST_F(FirmwareImageDriveTest, SetFirmwareFilePathLoadsTheImage) {
  const std::string path = WriteImage();
  EXPECT_EQ(ZE_SetFirmwareFilePath(handle_, path.c_str()), 1);
  EXPECT_TRUE(device_->firmware_image().loaded());
  EXPECT_EQ(device_->firmware_path(), path);
  EXPECT_EQ(ZE_GetLastError(handle_), 0u);

  // A missing file and files that are no image: 0, no error code, and neither the refused path
  // nor the image of the earlier path is kept.
  const std::string text = folder_.File("readme.txt");
  std::ofstream(text) << "This folder holds the firmware images of the station.\n"
                      << "Copy the image of each controller kind here before a run.\n";
  const std::string zeros = folder_.File("zeros.bin");
  std::ofstream(zeros, std::ios::binary) << std::string(600, '\0');
  for (const std::string& refused : {folder_.File("missing.bin"), text, zeros}) {
    ASSERT_EQ(ZE_SetFirmwareFilePath(handle_, path.c_str()), 1);
    EXPECT_EQ(ZE_SetFirmwareFilePath(handle_, refused.c_str()), 0) << refused;
    EXPECT_EQ(ZE_GetLastError(handle_), 0u) << refused;
    EXPECT_EQ(device_->firmware_path(), "") << refused;
    EXPECT_FALSE(device_->firmware_image().loaded()) << refused;
  }

  EXPECT_EQ(ZE_SetFirmwareFilePath(handle_, nullptr), 0);
  EXPECT_EQ(ZE_GetLastError(handle_), ZE_ERROR_FIRMWARE_PATH);
}

TEST_F(FirmwareImageDriveTest, ModuleFromAWrittenImageIsDownloadedAndStarted) {
  ASSERT_EQ(ZE_SetFirmwareFilePath(handle_, WriteImage().c_str()), 1);
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"INQU", "EXEC", "TEPF"}));

  // The production class searches the sections of its mask (0x40).
  std::vector<uint8_t> buffer(device_->firmware_buffer_size());
  uint32_t length = 0;
  ASSERT_TRUE(device_->firmware_image().ModuleByTag(device_->section_mask(), "NAND",
                                                    static_cast<uint32_t>(buffer.size()),
                                                    buffer.data(), &length));
  ASSERT_EQ(length, 6000u);
  // Slot 17 switches first (nothing downloaded: the boot code stays), then downloads the module
  // of the current tag, which the drive starts at once.
  device_->SelectModule("NAND");
  ASSERT_EQ(device_->SwitchToModuleFirmware(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"INQU", "NAND", "NFTL", "EXEC", "TEPF"}))
      << Text(ListedModules());
  // Switching again runs the module that already runs, and downloads it once more.
  ASSERT_EQ(device_->SwitchToModuleFirmware(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"INQU", "NAND", "NFTL", "EXEC", "TEPF"}));

  sim::DriveState state;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveState(drive_folder_, &state, &reason)) << reason;
  EXPECT_EQ(state.controller_state, sim::ControllerState::kExecuteFirmware);
  ASSERT_TRUE(state.execute.started);
  EXPECT_EQ(state.execute.started->version, 3);

  // The code chunks of the other section come out as the writer placed them.
  std::vector<uint8_t> code(64);
  ASSERT_TRUE(device_->firmware_image().SectionsByMask(0x02, 0, 64, code.data(), &length));
  EXPECT_EQ(length, 16u);
}

TEST_F(FirmwareImageDriveTest, ModuleTakenFromTheWrongPlaceIsRefusedByTheDrive) {
  ASSERT_EQ(ZE_SetFirmwareFilePath(handle_, WriteImage().c_str()), 1);
  std::vector<uint8_t> buffer(device_->firmware_buffer_size());
  uint32_t length = 0;
  ASSERT_TRUE(device_->firmware_image().ModuleByTag(
      0x41, "NAND", static_cast<uint32_t>(buffer.size()), buffer.data(), &length));
  buffer[length - 1] ^= 0xFF;  // one byte of the module taken wrong
  // The executors report a command the device answered with CHECK CONDITION as sent; the drive's
  // state and the next inquiry show that it refused the module, and the switch after it finds
  // nothing to start and keeps the boot code.
  Refusals(drive_folder_).Expect("EXEC/0", 1);  // a module whose check does not hold
  ZeCommandStatus status;
  device_->exec().Download(drive_, ZeDataRecord{length, buffer.data()}, &status);
  device_->tepf().Switch(drive_, CZeTepfModule::kRunDownloadedModule, &status);
  sim::DriveState state;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveState(drive_folder_, &state, &reason)) << reason;
  EXPECT_FALSE(state.execute.downloaded);
  EXPECT_EQ(state.controller_state, sim::ControllerState::kBootCode);
  ASSERT_TRUE(device_->InquireWithRetry());
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"INQU", "EXEC", "TEPF"}));
}

}  // namespace
}  // namespace ze
