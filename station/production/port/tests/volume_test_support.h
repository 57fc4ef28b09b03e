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
#include "sim/testing/flow_test.h"
#include "station/port/mp_device.h"

namespace station::port::testing {

inline sim::DriveConfig BootedDrive(uint32_t sectors) {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kBooted;
  config.lba_sectors = sectors;
  return config;
}

// Copies `sectors` blocks from `lba` of the drive's disk into a sparse file of their own, so that
// a tool sees the volume alone. Only the data regions are read.
inline void CopyRegion(const std::string& folder, uint64_t lba, uint64_t sectors,
                       const std::string& path) {
  const std::string disk = (std::filesystem::path(folder) / "lba.img").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, sectors * 512);
  const int in = ::open(disk.c_str(), O_RDONLY);
  const int out = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const off_t begin = static_cast<off_t>(lba * 512);
  const off_t end = static_cast<off_t>((lba + sectors) * 512);
  std::vector<char> chunk(1 << 20);
  for (off_t at = begin; at < end;) {
    const off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 || data >= end) break;
    const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
    for (off_t from = data; from < hole;) {
      const size_t length = static_cast<size_t>(std::min<off_t>(hole - from, 1 << 20));
      ASSERT_EQ(::pread(in, chunk.data(), length, from), static_cast<ssize_t>(length));
      ASSERT_EQ(::pwrite(out, chunk.data(), length, from - begin), static_cast<ssize_t>(length));
      from += static_cast<off_t>(length);
    }
    at = hole;
  }
  ::close(in);
  ::close(out);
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
    CopyRegion(folder_, lba, sectors, path);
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
