#pragma once

// A booted simulated drive whose volume has a drive letter, and the outside tools that judge
// what the station wrote into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_folders.h"
#include "platform/program_run.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/testing/disk_region.h"
#include "sim/testing/flow_test.h"
#include "station/port/mp_device.h"

namespace station::port::testing {

inline sim::DriveConfig BootedDrive(uint32_t sectors) {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kBooted;
  config.lba_sectors = sectors;
  return config;
}

// An outside tool's exit code and text; a missing tool fails the test (CI installs them all).
inline platform::ProgramResult Tool(const std::vector<std::string>& argv) {
  platform::ProgramResult result = platform::RunProgram(argv, 120000, {"MTOOLS_SKIP_CHECK=1"});
  EXPECT_TRUE(result.started) << argv[0] << " is not installed";
  return result;
}

// A booted drive of a given size behind letter E: of a volume folder of the test's own, with a
// device object of that port whose report log is on.
class VolumeTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(volumes_.path());
    platform::DeviceFolders folders;
    folders.volumes = volumes_.path();
    scope_ = std::make_unique<platform::ScopedDeviceFolders>(folders);
    semaphores_ = NewFolder();
    std::filesystem::create_directories(semaphores_);
  }
  void CloseDrives() override { device_.reset(); }

  // A new booted drive of `sectors` at letter E, and a fresh device object on that port.
  void MakeDrive(uint32_t sectors) {
    folder_ = CreateDrive(BootedDrive(sectors));
    std::filesystem::remove(volumes_.File("E"));
    std::filesystem::create_symlink("sim:" + folder_, volumes_.File("E"));
    device_ = std::make_unique<CMPDevice>();
    CPortRecord record;
    record.drive_letter = 'E';
    record.device_path = "sim:" + folder_;
    device_->SetPortRecord(&record);
    device_->SetSemaphoreFolder(semaphores_);
  }
  void SetSettings(const CProductionSetting& settings) { device_->SetRunSettings(&settings); }

  // The volume of the disk alone in a sparse file, for the outside tools.
  std::string VolumeCopy(uint64_t lba, uint64_t sectors) {
    const std::string path = NewFolder() + ".img";
    sim::testing::CopyDiskRegion(folder_, lba, sectors, path);
    copies_.push_back(path);
    return path;
  }
  ~VolumeTest() override {
    for (const std::string& path : copies_) std::filesystem::remove(path);
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder volumes_;
  std::unique_ptr<platform::ScopedDeviceFolders> scope_;
  std::string semaphores_;
  std::string folder_;
  std::vector<std::string> copies_;
  std::unique_ptr<CMPDevice> device_;
};

}  // namespace station::port::testing
