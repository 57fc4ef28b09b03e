#pragma once

// A drive the device library produced, as the station leaves it, and a viewer folder beside it:
// the execute firmware the reader downloads and a part database that knows the drive's flash.
// The drive is produced once per test program and copied for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sim/viewer_firmware.h"
#include "sorting_firmware_image.h"

namespace viewer::testing {

inline ze::testing::E2eCase ProducedCase(const char* model) {
  return {model, 1, ze::testing::Cell::kMlc, true};
}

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

// Writes the viewer's execute firmware of every model, as the image tool does.
inline void WriteViewerFirmware(const std::string& folder) {
  std::string reason;
  ASSERT_TRUE(sim::WriteViewerFirmwareFiles(folder, &reason)) << reason;
}

class ProducedDriveTest : public sim::testing::FlowTest {
 protected:
  static void SetUpTestSuite() {
    produced_ = std::make_unique<platform::testing::TempFolder>();
    std::filesystem::create_directories(produced_->path());
  }
  static void TearDownTestSuite() {
    runs_.clear();
    produced_.reset();
  }
  // Produces a drive of the model once per test program.
  static void Produce(const char* model) {
    if (runs_.count(model) != 0) return;
    platform::testing::InstalledFakeClock clock;
    const std::string folder = produced_->File(model);
    const ze::testing::E2eCase c = ProducedCase(model);
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(folder, ze::testing::E2eDriveConfig(c), &reason)) << reason;
    const std::string logs = produced_->File(std::string(model) + "-logs");
    std::filesystem::create_directories(logs);
    const std::string firmware = ze::testing::WriteSortingFirmwareImage(logs + "/firmware.bin");
    runs_[model] = ze::testing::RunE2eDrive(c, folder, firmware, logs);
    ASSERT_EQ(runs_[model].result, 1) << "the production run of " << model << " failed";
  }

  ProducedDriveTest() : program_(viewer_folder_.path()) {
    WriteViewerFirmware(viewer_folder_.path());
    std::ofstream(viewer_folder_.File("FlashDatabase.ini")) << kSimPartDatabase;
  }

  // A copy of the produced drive, held to the refusal rule.
  std::string CopyOfProducedDrive(const char* model = "ZE270") {
    Produce(model);
    const std::string folder = NewFolder();
    std::filesystem::copy(produced_->File(model), folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    Refusals(folder);
    return folder;
  }
  std::string ViewerFile(const char* name) const { return viewer_folder_.File(name); }

  static const ze::testing::E2eRun& run(const char* model = "ZE270") { return runs_[model]; }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder viewer_folder_;
  platform::ScopedProgramFolder program_;

 private:
  static inline std::unique_ptr<platform::testing::TempFolder> produced_;
  static inline std::map<std::string, ze::testing::E2eRun> runs_;
};

}  // namespace viewer::testing
