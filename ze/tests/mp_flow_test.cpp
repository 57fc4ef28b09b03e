// The mass-production flow and its base operations against simulated drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "flash_parameters.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim_device_test.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;

// One message as the handler heard it: the code, the size argument and the first four payload
// bytes (none without a payload).
struct Heard {
  int code;
  int size;
  std::vector<uint8_t> payload;
  bool operator==(const Heard&) const = default;
};

struct Listener {
  std::vector<Heard> heard;
  int refuse = 0;  // a code answered 0
};

int Listen(int code, const void* payload, int size, void* context) {
  auto* listener = static_cast<Listener*>(context);
  std::vector<uint8_t> bytes;
  if (payload != nullptr) {
    const auto* p = static_cast<const uint8_t*>(payload);
    bytes.assign(p, p + 4);
  }
  listener->heard.push_back({code, size, bytes});
  return code == listener->refuse ? 0 : 1;
}

std::vector<int> Codes(const Listener& listener) {
  std::vector<int> codes;
  for (const Heard& h : listener.heard) codes.push_back(h.code);
  return codes;
}

// The drive's flash: one channel, two chip enables, 64 blocks of 256 pages of 16384 + 1952.
sim::DriveConfig FlowDrive(const std::string& model) {
  sim::DriveConfig config;
  config.model = model;
  config.flash = sim::FlashGeometry{1, 2, 1, 2, 64, 256, 16384, 1952};
  return config;
}

ZeMpParameters ParametersFor(const sim::FlashGeometry& flash) {
  ZeMpParameters p = testing::FlashParameters(flash);
  p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
  p.ecc_base = 0x90;
  std::memcpy(p.flash_id, "5ED79432765608", 14);
  p.port = 3;
  p.scramble = 1;
  return p;
}

class MpFlowTest : public testing::SimDeviceTest<CZeDevice> {
 protected:
  void Open(const sim::DriveConfig& config) {
    std::filesystem::create_directories(logs_.path());
    config_ = config;
    OpenDevice(config, MakeProductionDevice);
    if (HasFatalFailure()) return;
    device_->SetMessageHandler(Listen, &listener_);
    device_->set_log_folder(logs_.path());
    device_->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
    ASSERT_TRUE(device_->SetFirmwarePath(WriteImage().c_str()));
    parameters_ = ParametersFor(config.flash);
    info_.length = ZE_DEVICE_INFO_LENGTH;
    info_.ecc_block_switch = 1;
  }

  std::string WriteImage() {
    sim::FirmwareImageLayout layout;
    std::string reason;
    EXPECT_TRUE(sim::MakeSyntheticSection(0x40, {{"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    const std::string path = logs_.File("firmware.bin");
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  sim::ControllerState State() const {
    sim::DriveState state;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveState(folder_, &state, &reason)) << reason;
    return state.controller_state;
  }

  std::string LogText() const {
    std::ifstream in(logs_.File("mpLog_2024_05_06_07_08_09_Port3.txt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  InstalledFakeClock clock_;
  platform::testing::TempFolder logs_;
  sim::DriveConfig config_;
  Listener listener_;
  ZeMpParameters parameters_{};
  ZeDeviceInfo info_{};
};

// With MP and sorting off the run sets the controller up and ends with 1 and no boot, for each
// family of production classes: ZE210 (NAND module, 30-byte ECC block), ZE260 (32-byte block) and
// ZE270 (the NFTL module).
TEST_F(MpFlowTest, SetUpOnlyRunPassesAgainstTheDriveForEachFamily) {
  for (const char* model : {"ZE210", "ZE260", "ZE270"}) {
    SCOPED_TRACE(model);
    CloseDrives();
    listener_ = {};
    Open(FlowDrive(model));
    parameters_.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
    ASSERT_EQ(device_->RunProductionFlow(&parameters_, &info_), 1)
        << std::hex << device_->last_error();
    // START, then PARAMETERS before the controller descriptor; no MP_DONE, no boot. Every
    // message passes size 0.
    EXPECT_EQ(Codes(listener_), (std::vector<int>{ZE_MSG_START, ZE_MSG_PARAMETERS}));
    for (const Heard& h : listener_.heard) EXPECT_EQ(h.size, 0);
    EXPECT_EQ(State(), sim::ControllerState::kExecuteFirmware);
    // The drive kept what it accepted: the flash block states its geometry.
    std::ifstream kept(folder_ + "/nand/config-6.bin", std::ios::binary);
    std::vector<uint8_t> block((std::istreambuf_iterator<char>(kept)), {});
    ASSERT_EQ(block.size(), 166u);
    EXPECT_EQ(platform::GetBe16(&block[10]), 16384);
    EXPECT_EQ(platform::GetBe32(&block[14]), CZeDevice::kDefaultRouting);
    // Without sorting options one plane is forced (the caller's record says so afterwards).
    EXPECT_EQ(uint32_t{parameters_.force_one_plane}, 1u);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("ZE DLL MP Start"), std::string::npos);
  EXPECT_NE(log.find("[ Setting ]"), std::string::npos);
  EXPECT_NE(log.find("ECC "), std::string::npos);
}

// With MP on the run goes on to the read-retry table and the initial-defect scan; on a flash no
// sorting has written there is no IDBT to find, and the run stops there.
TEST_F(MpFlowTest, ProductionRunOnAnUnsortedFlashStopsAtTheInitialDefectScan) {
  Open(FlowDrive("ZE270"));
  parameters_.mp_switch = 1;
  parameters_.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kIdbtNotFound);
  // Each chip enable's empty IDBT result reaches the host as status 8.
  EXPECT_EQ(Codes(listener_),
            (std::vector<int>{ZE_MSG_START, ZE_MSG_PARAMETERS, ZE_MSG_RESET, 8, 8}));
  const std::string log = LogText();
  EXPECT_NE(log.find("IDBT found on 0 of 2 chip enables"), std::string::npos) << log;
  EXPECT_NE(log.find("Can't find IDBT"), std::string::npos);
  EXPECT_NE(log.find("step ScanInitialDefect failed"), std::string::npos);
  // The read-retry table reached the drive before it.
  std::ifstream table(folder_ + "/nand/read-retry-table.bin", std::ios::binary);
  EXPECT_TRUE(table.good());
}

TEST_F(MpFlowTest, RefusedStartEndsTheRunWithoutAnyCommand) {
  Open(FlowDrive("ZE210"));
  listener_.refuse = ZE_MSG_START;
  device_->set_last_error(0x55);
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
  EXPECT_EQ(device_->last_error(), 0x55u);
  EXPECT_EQ(State(), sim::ControllerState::kBootCode);
}

// ZE_GetDeviceMap and ZE_IsONFIDDRFlash switch to the NAND module firmware themselves.
TEST_F(MpFlowTest, DeviceMapAndDdrCheckSwitchToTheNandModule) {
  sim::DriveConfig config = FlowDrive("ZE210");
  config.nand.interface = sim::NandInterface::kOnfiDdr;
  Open(config);
  struct Seen {
    int calls = 0;
    ZeDeviceMap map{};
  } seen;
  ASSERT_TRUE(device_->GetDeviceMap(
      [](const ZeDeviceMap* map, void* user) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->map = *map;
      },
      &seen))
      << std::hex << device_->last_error();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.map.channels, 1);
  EXPECT_EQ(seen.map.banks, 4);
  EXPECT_EQ(State(), sim::ControllerState::kExecuteFirmware);
  EXPECT_TRUE(device_->IsOnfiDdrFlash(ZE_FLASH_VENDOR_HYNIX));
  EXPECT_FALSE(device_->IsOnfiDdrFlash(ZE_FLASH_VENDOR_TOSHIBA));
}

TEST_F(MpFlowTest, DdrInterfaceOfAFlashThatIsNotDdrFailsTheRun) {
  Open(FlowDrive("ZE210"));  // the chips answer ONFI without DDR
  parameters_.flash_interface = ZE_FLASH_INTERFACE_ONFI_DDR;
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kNotDdrFlash);
}

// The erase pass: busy for four polls, its progress reported at each, the waits on the clock.
TEST_F(MpFlowTest, ErasePassReportsAdvancingProgressWhileTheDriveIsBusy) {
  sim::DriveConfig config = FlowDrive("ZE210");
  config.nand.busy_polls = 4;
  Open(config);
  device_->SelectModule("NAND");
  ASSERT_EQ(device_->SwitchToModuleFirmware(), 1);
  device_->set_run_parameters(parameters_);
  const size_t sleeps_before = clock_->sleeps().size();
  ASSERT_EQ(device_->EraseAllBlocks(), 1) << std::hex << device_->last_error();
  // 128 blocks: {done, total} little-endian after the plain start message.
  const auto progress = [](uint16_t done) {
    return std::vector<uint8_t>{uint8_t(done), uint8_t(done >> 8), 128, 0};
  };
  const std::vector<Heard> expected = {
      {ZE_MSG_ERASE, 0, {}},           {ZE_MSG_ERASE, 0, progress(0)},
      {ZE_MSG_ERASE, 0, progress(0)},  {ZE_MSG_ERASE, 0, progress(32)},
      {ZE_MSG_ERASE, 0, progress(64)}, {ZE_MSG_ERASE, 0, progress(96)},
      {ZE_MSG_ERASE, 0, progress(128)}};
  EXPECT_EQ(listener_.heard, expected);
  const std::vector<uint32_t> sleeps(clock_->sleeps().begin() + sleeps_before,
                                     clock_->sleeps().end());
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 300, 300, 300, 300}));
  EXPECT_EQ(device_->run_state().ldbt_half, 4);
  EXPECT_EQ(device_->run_state().erase_passes, 1u);
  // While EraseDone is set the step does nothing.
  device_->run_state().erase_done = 1;
  listener_.heard.clear();
  EXPECT_EQ(device_->EraseAllBlocks(), 1);
  EXPECT_TRUE(listener_.heard.empty());
}

TEST_F(MpFlowTest, HandlerThatRefusesProgressStopsTheWait) {
  sim::DriveConfig config = FlowDrive("ZE210");
  config.nand.busy_polls = 3;
  Open(config);
  device_->SelectModule("NAND");
  ASSERT_EQ(device_->SwitchToModuleFirmware(), 1);
  device_->set_run_parameters(parameters_);
  listener_.refuse = ZE_MSG_ERASE;
  device_->set_last_error(0);
  EXPECT_EQ(device_->FullErase(), 0);
  EXPECT_EQ(device_->last_error(), 0u);
  EXPECT_EQ(listener_.heard.size(), 1u);
}

// The exports carry a run the way the station calls them; without the log option no file is
// written beside the library.
TEST_F(MpFlowTest, PreformatExportRunsTheFlow) {
  Open(FlowDrive("ZE260"));
  device_.reset();
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(ZE_SetFirmwareFilePath(handle, WriteImage().c_str()), 1);
  ASSERT_EQ(ZE_RegisterDeviceMessageHandler(handle, Listen, &listener_), 1);
  parameters_.planes = 0x82;
  EXPECT_EQ(ZE_Preformat(handle, &parameters_, &info_), 1) << std::hex << ZE_GetLastError(handle);
  EXPECT_EQ(Codes(listener_), (std::vector<int>{ZE_MSG_START, ZE_MSG_PARAMETERS}));
  EXPECT_EQ(parameters_.planes, 2);
  EXPECT_EQ(ZE_Preformat(handle, nullptr, &info_), 0);
  EXPECT_EQ(ZE_GetLastError(handle), 0u);
  EXPECT_EQ(ZE_CloseDevice(handle), 1);
}

// The newer kinds run in the NFTL module: its state and version answer there.
TEST_F(MpFlowTest, NftlStateAndVersionOfTheStartedModule) {
  sim::DriveConfig config = FlowDrive("ZE270");
  config.nftl_version = {0x02, 0x01, 0x00, 0x05};
  Open(config);
  EXPECT_EQ(device_->ReadNftlState(), 0);  // the boot code has no NFTL module
  EXPECT_EQ(device_->last_error(), mp_error::kNftlState);
  device_->SelectModule("NFTL");
  ASSERT_EQ(device_->SwitchToModuleFirmware(), 1);
  device_->run_state().nftl_state.fill(0xEE);
  ASSERT_EQ(device_->ReadNftlState(), 1);
  EXPECT_EQ(device_->run_state().nftl_state, (std::array<uint8_t, MpRunState::kNftlStateSize>{}));
  uint32_t version = 0;
  ASSERT_TRUE(device_->GetNftlVersion(&version));
  const uint8_t expected[4] = {0x02, 0x01, 0x00, 0x05};
  EXPECT_EQ(std::memcmp(&version, expected, 4), 0);
}

}  // namespace
}  // namespace ze
