// The exports against simulated drives, opened by path as the station opens them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/testing/flow_test.h"
#include "ze_api.h"

namespace {

using platform::testing::InstalledFakeClock;

// Fixture for the exported functions on one simulated drive. A test calls Create, which leaves an
// open drive in drive_, then opens the library handle on it into handle_. CloseDrives releases
// whatever the test got as far as opening.
class SimDriveTest : public sim::testing::FlowTest {
 protected:
  // The library handle was opened on drive_, so it is closed first, while the drive is still open.
  // The null checks cover tests that open no handle or keep theirs in local variables.
  void CloseDrives() override {
    if (handle_ != nullptr) ZE_CloseDevice(handle_);
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Create(const sim::DriveConfig& config) {
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
  }

  // The parse is checked with EXPECT because a fatal gtest assertion cannot be used in a function
  // that returns a value. A bad rule text fails the test and prints the parser's reason.
  static sim::FaultRule Fault(const char* text) {
    sim::FaultRule rule;
    std::string reason;
    EXPECT_TRUE(sim::ParseFaultRule(text, &rule, &reason)) << reason;
    return rule;
  }

  // Reads the state from the drive's folder, not through handle_, so it checks what the library
  // reports against what the drive holds.
  sim::ControllerState State() const {
    sim::DriveState state;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveState(folder_, &state, &reason)) << reason;
    return state.controller_state;
  }

  InstalledFakeClock clock_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  ZE_HANDLE handle_ = nullptr;
};

TEST_F(SimDriveTest, Ze260OpensAsItsProductionClassAndIdentifies) {
  sim::DriveConfig config;
  config.model = "ZE260";
  config.id = {0x98, 0xDE, 0x94, 0x93};
  config.trailing = "1.02";
  Create(config);
  // The ordinary open gives null for this drive; only the downgrade open yields a handle.
  EXPECT_EQ(ZE_OpenDevice(drive_), nullptr);
  handle_ = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle_, nullptr);
  ZeInquiryInfo info{};
  ASSERT_EQ(ZE_Inquiry(handle_, &info), 1);
  EXPECT_EQ(std::string(info.vendor, info.vendor_length), "Kestrova");
  EXPECT_EQ(std::string(info.model, info.model_length), "ZE260");
  EXPECT_EQ(std::string(info.trailing, info.trailing_length), "1.02");
  EXPECT_EQ(info.id[0], 0x98);
  EXPECT_EQ(info.id[3], 0x93);
  EXPECT_EQ(ZE_GetLastError(handle_), 0u);
  // The boot code has no NFTL module.
  uint32_t version = 0;
  EXPECT_EQ(ZE_GetNFTLVersion(handle_, &version), 0);
  // Failed attempts and time-outs would show up as sleeps, so an empty list proves that each
  // inquiry was answered at once.
  EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(SimDriveTest, DriveThatNeverAnswersOpensAsNullAfterOneTimeOut) {
  sim::DriveConfig config;
  config.faults = {Fault("INQU=noanswer")};
  Create(config);
  EXPECT_EQ(ZE_OpenDowngradeDevice(drive_), nullptr);
  // One 3-second inquiry: the host waits out its time-out once and gives up on error 121.
  EXPECT_EQ(clock_->total_slept(), 3000u);
}

TEST_F(SimDriveTest, InquiryTriesThreeTimes) {
  for (const char* fault : {"INQU=error:31,skip:2,count:2", "INQU=error:31,skip:2,count:3"}) {
    // With count:2 the first two attempts fail and the third answers; with count:3 all three fail
    // and the call returns 0.
    const bool answers = std::string(fault).ends_with("count:2");
    sim::DriveConfig config;
    config.model = "ZE270";
    config.faults = {Fault(fault)};  // the open's two inquiries pass
    const std::string folder = CreateDrive(config);
    HANDLE drive = platform::OpenDrive(("sim:" + folder).c_str());
    ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
    ASSERT_NE(handle, nullptr);
    // Only sleeps after this point count, which keeps the open out of the comparison.
    const size_t sleeps_before = clock_->sleeps().size();
    ZeInquiryInfo info{};
    EXPECT_EQ(ZE_Inquiry(handle, &info), answers ? 1 : 0) << fault;
    // Each failed 3-second attempt is one request, then a 100 ms pause.
    const std::vector<uint32_t> pauses(clock_->sleeps().begin() + sleeps_before,
                                       clock_->sleeps().end());
    // A pause follows the last failed attempt too: three failures give {100, 100, 100}, two give
    // {100, 100}.
    EXPECT_EQ(pauses, std::vector<uint32_t>(answers ? 2 : 3, 100)) << fault;
    ZE_CloseDevice(handle);
    platform::CloseDrive(drive);
  }
}

TEST_F(SimDriveTest, BootFirmwareStartsTheFirmwareOnFlash) {
  sim::DriveConfig config;
  config.model = "ZE170";
  config.firmware_on_flash = true;
  config.nftl_version = {0x03, 0x01, 0x00, 0x07};
  Create(config);
  handle_ = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(ZE_BootFirmware(handle_), 1);
  EXPECT_EQ(State(), sim::ControllerState::kBooted);
  uint32_t version = 0;
  ASSERT_EQ(ZE_GetNFTLVersion(handle_, &version), 1);
  const uint8_t expected[4] = {0x03, 0x01, 0x00, 0x07};
  // Compares bytes in memory order; on a little-endian host the integer itself would be
  // 0x07000103.
  EXPECT_EQ(std::memcmp(&version, expected, 4), 0);
}

TEST_F(SimDriveTest, BootFirmwareFailsWhenTheSwitchFailsAndNothingChanged) {
  sim::DriveConfig config;
  config.model = "ZE260";
  // Here the request itself fails, whereas a refusing drive receives it and answers with an error
  // status. Both end in the same error code.
  config.faults = {Fault("TEPF=error:31")};
  Create(config);
  handle_ = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(ZE_BootFirmware(handle_), 0);
  EXPECT_EQ(ZE_GetLastError(handle_), ZE_ERROR_FIRMWARE_SWITCH);
  EXPECT_EQ(State(), sim::ControllerState::kBootCode);
}

TEST_F(SimDriveTest, BootFirmwareFailsWhenTheDriveRefusesTheSwitch) {
  // No firmware on the flash: the boot code answers the switch with CHECK CONDITION and keeps
  // running. The request went through; the boot did not.
  sim::DriveConfig config;
  config.model = "ZE260";
  config.firmware_on_flash = false;
  Create(config);
  Refusals(folder_).Expect("TEPF/0", 1);  // the switch, refused as a real boot code refuses it
  handle_ = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(ZE_BootFirmware(handle_), 0);
  EXPECT_EQ(ZE_GetLastError(handle_), ZE_ERROR_FIRMWARE_SWITCH);
  EXPECT_EQ(State(), sim::ControllerState::kBootCode);
}

TEST_F(SimDriveTest, DisabledExecuteFileSkipsTheSwitch) {
  sim::DriveConfig config;
  config.model = "ZE260";
  // With firmware present the switch could succeed, so a drive still in boot code shows that it
  // was skipped, not refused.
  config.firmware_on_flash = true;
  Create(config);
  handle_ = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(ZE_ExecuteFileDisable(handle_, 1), 1);
  // A result of 1 therefore does not prove that the firmware is running.
  EXPECT_EQ(ZE_BootFirmware(handle_), 1);
  EXPECT_EQ(State(), sim::ControllerState::kBootCode);
}

}  // namespace
