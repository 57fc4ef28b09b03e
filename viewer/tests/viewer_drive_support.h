#pragma once

// A drive the device library produced, as the station leaves it, and a viewer folder beside it:
// the execute firmware the reader downloads and a part database that knows the drive's flash.
// The drive is produced once per test program and copied for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting_firmware_image.h"

namespace viewer::testing {

inline const ze::testing::E2eCase kProducedCase = {"ZE270", 1, ze::testing::Cell::kMlc, true};

// The part of the simulated chips, as the viewer's part database names it.
inline constexpr const char* kSimPartDatabase =
    "[SIM64G2M-5ED794]\n"
    "Vendor=Simulated\n"
    "FlashID=5ED794327656\n"
    "MLC=1\n"
    "Planes=2\n"
    "PageSize=8192\n"
    "Blocks=128\n"
    "Die=1\n"
    "Pagesperblock=64\n"
    "Sparesize=1024\n"
    "ColumnAddrCycles=2\n"
    "RowAddrCycles=3\n"
    "CacheSupport=1\n"
    "CopyBackSupport=0\n"
    "MultiPlane=1\n"
    "Interface=0\n";

// Writes the viewer's execute firmware: one "NAND" module no longer than the E270 download.
inline void WriteViewerFirmware(const std::string& path) {
  sim::FirmwareImageLayout layout;
  std::string reason;
  ASSERT_TRUE(sim::MakeSyntheticSection(0x40, {{"NAND"}}, 7, 0x3000, {},
                                        &layout.sections.emplace_back(), &reason))
      << reason;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
}

class ProducedDriveTest : public sim::testing::FlowTest {
 protected:
  static void SetUpTestSuite() {
    produced_ = std::make_unique<platform::testing::TempFolder>();
    logs_ = std::make_unique<platform::testing::TempFolder>();
    platform::testing::InstalledFakeClock clock;
    const std::string folder = produced_->File("drive");
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(folder, ze::testing::E2eDriveConfig(kProducedCase), &reason))
        << reason;
    std::filesystem::create_directories(logs_->path());
    const std::string firmware =
        ze::testing::WriteSortingFirmwareImage(logs_->File("firmware.bin"));
    run_ = std::make_unique<ze::testing::E2eRun>(
        ze::testing::RunE2eDrive(kProducedCase, folder, firmware, logs_->path()));
    ASSERT_EQ(run_->result, 1) << "the production run failed";
  }
  static void TearDownTestSuite() {
    run_.reset();
    produced_.reset();
    logs_.reset();
  }

  ProducedDriveTest() : program_(viewer_folder_.path()) {
    WriteViewerFirmware(viewer_folder_.File("bin/bin2/ZE270/viewer270.bin"));
    std::ofstream(viewer_folder_.File("FlashDatabase.ini")) << kSimPartDatabase;
  }

  // A copy of the produced drive, held to the refusal rule.
  std::string CopyOfProducedDrive() {
    const std::string folder = NewFolder();
    std::filesystem::copy(produced_->File("drive"), folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    Refusals(folder);
    return folder;
  }
  std::string ViewerFile(const char* name) const { return viewer_folder_.File(name); }

  static const ze::testing::E2eRun& run() { return *run_; }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder viewer_folder_;
  platform::ScopedProgramFolder program_;

 private:
  static inline std::unique_ptr<platform::testing::TempFolder> produced_;
  static inline std::unique_ptr<platform::testing::TempFolder> logs_;
  static inline std::unique_ptr<ze::testing::E2eRun> run_;
};

}  // namespace viewer::testing
