#pragma once

// The firmware-side tests on simulated drives: a program folder with the test firmware files, a
// drive of small chips in its boot code, and the port's device object with its flash record,
// run settings, report log and status callback.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive_config.h"
#include "sim/test_firmware.h"
#include "sim/testing/flow_test.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"

namespace station::port::testing {

inline constexpr uint32_t kTestPageSize = 2048;
inline constexpr uint32_t kTestSpareSize = 64;
// The scan option the sorting run reads factory marks by: page 0's first spare byte.
inline constexpr uint8_t kScanFirstPageSpare = 0x80;

// A drive of one die per chip enable, one plane, pages of 2 KiB.
inline sim::DriveConfig SmallChips(uint32_t channels, uint32_t banks, uint32_t blocks,
                                   uint32_t pages) {
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash =
      sim::FlashGeometry{channels, banks, 1, 1, blocks, pages, kTestPageSize, kTestSpareSize};
  return config;
}

// The part database's record of such a flash.
inline HLN_FLASH_INFO FlashRecord(const char* vendor, const char* id, uint16_t blocks,
                                  uint16_t pages, uint8_t database_type) {
  HLN_FLASH_INFO flash{};
  std::strncpy(flash.vendor, vendor, sizeof(flash.vendor) - 1);
  std::strncpy(flash.flashId, id, sizeof(flash.flashId) - 1);
  flash.blocks = blocks;
  flash.pageSize = kTestPageSize;
  flash.spareSize = kTestSpareSize;
  flash.pagesPerBlock = pages;
  flash.cellType = 1;
  flash.groupPageType = database_type;
  flash.intItems7To11[1] = kScanFirstPageSpare;
  return flash;
}

// A step of a test that fails: the command that fails once after `skip` of its kind passed, and
// the report log's line for it.
struct FailingStep {
  const char* tag;
  uint8_t function;
  uint32_t skip;
  const char* line;
};

// A command of the drive that fails once, after `skip` of its kind passed.
inline sim::FaultRule FailsOnce(const char* tag, uint8_t function, uint32_t skip) {
  sim::FaultRule fault;
  fault.tag = tag;
  fault.function = function;
  fault.skip = skip;
  fault.count = 1;
  return fault;
}

class TestFirmwareDriveTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    program_ = NewFolder();
    std::string reason;
    ASSERT_TRUE(sim::WriteTestFirmwareFiles(program_ + "/bin/bin2/FIRSTEXECUTE", &reason))
        << reason;
    program_folder_ = std::make_unique<platform::ScopedProgramFolder>(program_);
  }
  void CloseDrives() override { device_.reset(); }

  // A drive of `config` and a device object on it for the controller `model`, the flash record
  // and the run's chip counts.
  void Prepare(const sim::DriveConfig& config, const HLN_FLASH_INFO& flash,
               const char* model = "270") {
    folder_ = CreateDrive(config);
    PrepareDevice("sim:" + folder_, flash, config.flash.channels, config.flash.chip_enables, model);
  }
  void PrepareDevice(const std::string& path, const HLN_FLASH_INFO& flash, uint32_t channels,
                     uint32_t banks, const char* model = "270") {
    device_ = std::make_unique<CMPDevice>();
    CPortRecord record;
    record.device_path = path;
    device_->SetPortRecord(&record);
    device_->SetFlashInfo(&flash);
    CProductionSetting settings;
    settings.channels = static_cast<int32_t>(channels);
    settings.banks = static_cast<int32_t>(banks);
    device_->SetRunSettings(&settings);
    device_->SetTitle(model);
    device_->EnableLog(1, 1);
    // Each device's lines start a log of their own.
    std::error_code ignored;
    std::filesystem::remove(device_->report_log().CurrentFilePath(), ignored);
    device_->SetStatusCallback(&Listen, this);
    codes_.clear();
  }

  // The port's report log so far.
  std::string LogText() const {
    std::ifstream in(device_->report_log().CurrentFilePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Logged(const std::string& line) const { return LogText().find(line) != std::string::npos; }

  static int Listen(uint32_t code, void* data, CPortRecord* port, void* context) {
    auto* self = static_cast<TestFirmwareDriveTest*>(context);
    EXPECT_EQ(data, &self->device_->GetRunSettings());
    EXPECT_EQ(port, &self->device_->GetPortRecord());
    self->codes_.push_back(code);
    return 1;
  }

  platform::testing::InstalledFakeClock clock_;
  std::string program_;
  std::unique_ptr<platform::ScopedProgramFolder> program_folder_;
  std::string folder_;
  std::unique_ptr<CMPDevice> device_;
  std::vector<uint32_t> codes_;
};

}  // namespace station::port::testing
