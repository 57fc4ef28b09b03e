#pragma once

// A drive the device library produced, as the station leaves it, and a viewer folder beside it:
// the execute firmware the reader downloads and a part database that knows the drive's flash.
// The drive is produced once per test program and copied for each test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "sim/drive_config.h"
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

// Every LINF page of a drive folder stored bitwise inverted (the signature and its sums).
inline void InvertLinfPages(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/nand")) {
    if (entry.path().extension() != ".blk") continue;
    std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> head(32);
    file.read(head.data(), head.size());
    uint32_t fields[6];
    std::memcpy(fields, head.data() + 8, sizeof fields);
    const uint32_t data_offset = fields[5];
    const uint32_t raw_page = fields[2];
    for (uint32_t page = 0; page < fields[1]; ++page) {
      std::vector<char> bytes(16);
      file.seekg(data_offset + page * raw_page);
      if (!file.read(bytes.data(), bytes.size())) break;
      if (std::string(bytes.data(), 4) != "LINF") continue;
      for (char& c : bytes) c = static_cast<char>(~c);
      file.seekp(data_offset + page * raw_page);
      file.write(bytes.data(), bytes.size());
    }
  }
}

// Appends fault rules in the tool's notation (TAG[:FN]=EFFECT[,skip:K][,count:N]) to a drive
// folder's configuration, after the rules it has.
inline void AddFaults(const std::string& folder, const std::vector<std::string>& texts) {
  sim::DriveConfig config;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveConfig(folder, &config, &reason)) << reason;
  std::ofstream ini(folder + "/" + std::string(sim::kConfigFileName), std::ios::app);
  size_t index = config.faults.size();
  for (const std::string& text : texts) {
    sim::FaultRule rule;
    ASSERT_TRUE(sim::ParseFaultRule(text, &rule, &reason)) << reason;
    const size_t effect = text.find('=') + 1;
    ini << "\n[fault." << ++index << "]\ntag = " << rule.tag << '\n';
    if (rule.function) ini << "function = " << int{*rule.function} << '\n';
    ini << "effect = " << text.substr(effect, text.find(',', effect) - effect)
        << "\nskip = " << rule.skip << "\ncount = " << rule.count << '\n';
  }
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
