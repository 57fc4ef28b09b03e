// The erase run of the production classes (ZE_EraseDevice) against simulated drives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "flash_parameters.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim_device_test.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;

// A message as the handler heard it: the code and the first four payload bytes.
struct Heard {
  int code;
  std::vector<uint8_t> payload;
  bool operator==(const Heard&) const = default;
};

struct Listener {
  std::vector<Heard> heard;
};

int Listen(int code, const void* payload, int, void* context) {
  std::vector<uint8_t> bytes;
  if (payload != nullptr) {
    const auto* p = static_cast<const uint8_t*>(payload);
    bytes.assign(p, p + 4);
  }
  static_cast<Listener*>(context)->heard.push_back({code, bytes});
  return 1;
}

Heard Progress(uint8_t done) {
  return {ZE_MSG_ERASE, {done, 0, 16, 0}};
}

// One chip of 16 blocks of 64 pages of 4096 + 976 bytes; the long operations stay busy for two
// polls.
sim::DriveConfig EraseDrive(const std::string& model = "ZE210") {
  sim::DriveConfig config;
  config.model = model;
  config.flash = sim::FlashGeometry{1, 1, 1, 1, 16, 64, 4096, 976};
  config.nand.busy_polls = 2;
  return config;
}

constexpr uint16_t kKeptBlock = 5;

class EraseRunTest : public testing::SimDeviceTest<CZe210DowngradeDevice> {
 protected:
  void Open(const sim::DriveConfig& config) {
    listener_ = {};
    std::filesystem::create_directories(files_.path());
    OpenDevice(config, MakeProductionDevice);
    if (HasFatalFailure()) return;
    device_->SetMessageHandler(Listen, &listener_);
    sim::FirmwareImageLayout layout;
    std::string reason;
    ASSERT_TRUE(sim::MakeSyntheticSection(0x40, {{"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    const std::string path = files_.File("firmware.bin");
    ASSERT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    ASSERT_TRUE(device_->SetFirmwarePath(path.c_str()));
    parameters_ = testing::FlashParameters(config.flash);
    parameters_.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    parameters_.ecc_base = 0x90;
    parameters_.force_one_plane = 1;
    parameters_.scramble = 1;
  }

  // Writes one sector at page 0 of `block` through module NAND; with `keep` the LDBT table the
  // controller then holds marks the block out of use, so an erase pass leaves it.
  void Prepare(bool keep) {
    device_->SelectModule("NAND");
    ASSERT_EQ(device_->SwitchToModuleFirmware(), 1);
    device_->set_run_parameters(parameters_);
    std::vector<uint8_t> sector(512, 0x3C);
    ASSERT_EQ(device_->WritePage(512, sector.data(), 0, 0, 1, kKeptBlock, 0, 0, 1), 1);
    if (keep) {
      std::vector<uint8_t> ldbt(CZe210DowngradeDevice::kLdbtUploadSize, 0);
      ldbt[kKeptBlock / 8] = static_cast<uint8_t>(1 << (kKeptBlock % 8));
      ASSERT_EQ(device_->UploadLdbt(ldbt.data()), 1) << std::hex << device_->last_error();
    }
    listener_ = {};
  }

  bool KeptBlockErased() {
    std::vector<uint8_t> sector(512, 0);
    EXPECT_EQ(device_->ReadPage(512, sector.data(), 0, 0, 1, kKeptBlock, 0, 0, 1), 1);
    return sector == std::vector<uint8_t>(512, 0xFF);
  }

  std::vector<Heard> EraseMessages() const {
    std::vector<Heard> erase;
    for (const Heard& h : listener_.heard) {
      if (h.code == ZE_MSG_ERASE) erase.push_back(h);
    }
    return erase;
  }

  InstalledFakeClock clock_;
  platform::testing::TempFolder files_;
  Listener listener_;
  ZeMpParameters parameters_{};
};

// The full erase: the set-up steps, then the erase of every block with its progress.
TEST_F(EraseRunTest, ModeOneErasesFullyWithProgress) {
  Open(EraseDrive());
  Prepare(true);
  ASSERT_EQ(device_->Erase(&parameters_, 1), 1) << std::hex << device_->last_error();
  const std::vector<Heard> expected = {{ZE_MSG_START, {}}, {ZE_MSG_PARAMETERS, {}},
                                       {ZE_MSG_ERASE, {}}, Progress(0),
                                       Progress(0),        Progress(8),
                                       Progress(16)};
  EXPECT_EQ(listener_.heard, expected);
  EXPECT_TRUE(KeptBlockErased());  // a full erase keeps no block the LDBT marks
  EXPECT_EQ(device_->run_state().erase_passes, 0u);
}

// Mode 0 asks first: a controller without a defect table answers 16 and the erase is the full
// one of mode 1; with a table it answers 0 and the erase is one pass that leaves the marked block.
TEST_F(EraseRunTest, ModeZeroFollowsTheControllersAnswer) {
  const struct Case {
    const char* what;
    bool ldbt;
    bool full;
  } cases[] = {{"no LDBT: status 16", false, true}, {"LDBT: status 0", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(EraseDrive());
    Prepare(c.ldbt);
    ASSERT_EQ(device_->Erase(&parameters_, 0), 1) << std::hex << device_->last_error();
    // The ready wait after the query reports ZE_MSG_RESET at each of its three polls.
    const std::vector<Heard> head = {{ZE_MSG_START, {}},
                                     {ZE_MSG_PARAMETERS, {}},
                                     {ZE_MSG_RESET, {}},
                                     {ZE_MSG_RESET, {}},
                                     {ZE_MSG_RESET, {}}};
    ASSERT_GE(listener_.heard.size(), head.size());
    EXPECT_EQ(std::vector<Heard>(listener_.heard.begin(), listener_.heard.begin() + 5), head);
    EXPECT_EQ(EraseMessages(),
              (std::vector<Heard>{
                  {ZE_MSG_ERASE, {}}, Progress(0), Progress(0), Progress(8), Progress(16)}));
    EXPECT_EQ(KeptBlockErased(), c.full);
    EXPECT_EQ(device_->run_state().erase_passes, c.full ? 0u : 1u);
  }
}

// A block whose erase fails fails the erase run that tries it, with the erase error, and keeps
// what it held; a pass whose LDBT keeps the block never tries it. The LDBT keeps block 5, which
// holds a sector.
TEST_F(EraseRunTest, AnEraseFailureFailsTheRunThatMeetsIt) {
  const struct Case {
    const char* what;
    int mode;
    uint16_t failing;
    int result;
    uint32_t error;
    bool kept_erased;
  } cases[] = {{"full erase", 1, kKeptBlock, 0, mp_error::kEraseCommand, false},
               {"erase pass, the LDBT keeps the block", 0, kKeptBlock, 1, 0, false},
               {"erase pass, the LDBT does not keep it", 0, 9, 0, mp_error::kEraseCommand, false},
               {"full erase of another block", 1, 9, 0, mp_error::kEraseCommand, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DriveConfig config = EraseDrive();
    config.nand.erase_failures = {{0, 0, c.failing}};
    Open(config);
    Prepare(true);
    device_->set_last_error(0);
    EXPECT_EQ(device_->Erase(&parameters_, c.mode), c.result);
    EXPECT_EQ(device_->last_error(), c.error);
    EXPECT_EQ(KeptBlockErased(), c.kept_erased);
  }
}

// Only the ONFI DDR interface is checked; the drive's chips answer ONFI without DDR.
TEST_F(EraseRunTest, DdrCheckForTheOnfiDdrInterfaceOnly) {
  const struct Case {
    uint8_t interface;
    int result;
    uint32_t error;
  } cases[] = {{ZE_FLASH_INTERFACE_ONFI_DDR, 0, mp_error::kNotDdrFlash},
               {ZE_FLASH_INTERFACE_TOGGLE_DDR, 1, 0},
               {ZE_FLASH_INTERFACE_ASYNC, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.interface});
    Open(EraseDrive());
    parameters_.flash_interface = c.interface;
    device_->set_last_error(0);
    EXPECT_EQ(device_->Erase(&parameters_, 1), c.result);
    EXPECT_EQ(device_->last_error(), c.error);
    EXPECT_EQ(EraseMessages().empty(), c.result == 0);
  }
}

TEST_F(EraseRunTest, NullRecordAndRefusedStartFail) {
  Open(EraseDrive());
  device_->set_last_error(0);
  EXPECT_EQ(device_->Erase(nullptr, 1), 0);
  EXPECT_TRUE(listener_.heard.empty());
  // Through the export as the station calls it.
  device_.reset();
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ZE_EraseDevice(handle, nullptr, 1), 0);
  EXPECT_EQ(ZE_CloseDevice(handle), 1);
}

// TLC type 2: the caller's record gets spare 976 and group page type 0, and the run works with
// it (the drive refuses any other spare size in the controller descriptor).
TEST_F(EraseRunTest, TlcTypeTwoChangesTheCallersRecord) {
  Open(EraseDrive());
  parameters_.tlc_type = 2;
  parameters_.spare_size = 1024;
  parameters_.group_page_type = 3;
  ASSERT_EQ(device_->Erase(&parameters_, 1), 1) << std::hex << device_->last_error();
  EXPECT_EQ(uint16_t{parameters_.spare_size}, 976);
  EXPECT_EQ(parameters_.group_page_type, 0);

  // Another TLC type keeps the record as it was.
  Open(EraseDrive());
  parameters_.tlc_type = 1;
  parameters_.group_page_type = 3;
  ASSERT_EQ(device_->Erase(&parameters_, 1), 1) << std::hex << device_->last_error();
  EXPECT_EQ(uint16_t{parameters_.spare_size}, 976);
  EXPECT_EQ(parameters_.group_page_type, 3);
}

// A set-up step that fails ends the run before any erase, with the step's error.
TEST_F(EraseRunTest, FailedSetUpStepEndsTheRun) {
  sim::DriveConfig config = EraseDrive();
  sim::FaultRule rule;
  std::string reason;
  ASSERT_TRUE(sim::ParseFaultRule("NAND:2=error:31", &rule, &reason)) << reason;
  config.faults = {rule};
  Open(config);
  device_->set_last_error(0);
  EXPECT_EQ(device_->Erase(&parameters_, 1), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kEccBlock);
  EXPECT_TRUE(EraseMessages().empty());
}

// The kinds that keep factory bad columns read them and enable the table before the erase: a
// drive that fails the register table's open fails their erase, and leaves the others' alone.
TEST_F(EraseRunTest, BadColumnKindsReadTheRegisterTable) {
  const struct Case {
    const char* model;
    int result;
    uint32_t error;
  } cases[] = {{"ZE170", 0, ZE_ERROR_REGISTER_READ_OPEN}, {"ZE210", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    sim::DriveConfig config = EraseDrive(c.model);
    sim::FaultRule rule;
    std::string reason;
    ASSERT_TRUE(sim::ParseFaultRule("NAND:18=error:31", &rule, &reason)) << reason;
    config.faults = {rule};
    Open(config);
    EXPECT_EQ(device_->register_table_flag(), c.result == 0);
    device_->set_last_error(0);
    EXPECT_EQ(device_->Erase(&parameters_, 1), c.result);
    EXPECT_EQ(device_->last_error(), c.error);
    EXPECT_EQ(EraseMessages().empty(), c.result == 0);
  }
}

}  // namespace
}  // namespace ze
