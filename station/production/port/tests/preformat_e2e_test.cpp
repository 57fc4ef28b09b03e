// Whole production runs on simulated drives with the records BuildPreformatParams makes and the
// port's own message handler: the serial and the station's run information in the PINF page as
// the drive reads it back, the read-retry table the handler decoded, the fixed capacity the
// booted drive presents, a refused serial and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nand_array.h"
#include "platform/byte_order.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "small_part_record.h"
#include "station/port/mp_device.h"
#include "system_block_boot.h"

namespace station::port {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace preformat_e2e_test {
namespace {

using testing::kSmallPartBlocks;
using testing::kSmallPartPages;
using testing::kSmallPartPageSize;
using testing::kSmallPartSpareSize;
constexpr uint32_t kBlocks = kSmallPartBlocks;
constexpr uint32_t kPages = kSmallPartPages;
constexpr uint32_t kPageSize = kSmallPartPageSize;
constexpr uint32_t kSpareSize = kSmallPartSpareSize;
constexpr size_t kPinfPageBytes = 4096;
constexpr size_t kRunInfoInPinf = 1280;
constexpr uint32_t kSerialRefused = 0x2000107F;
// The sections of the firmware image: the sorting firmware first, then the execute firmware.
constexpr uint16_t kSectionMask = 0x40;

// The drive every test starts from: one chip enable, sorted once for the whole suite, as a
// sorting station leaves it.
sim::DriveConfig DriveConfig() {
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash = sim::FlashGeometry{1, 1, 1, 2, kBlocks, kPages, kPageSize, kSpareSize};
  config.nand.factory_bad_blocks = {{0, 0, 37}};
  return config;
}

// The port's inputs: a Hynix part of the drive's geometry on a ZE270, serials counted from the
// setting file.
struct Inputs {
  FlashInfoRecord flash{};
  CProductionSetting settings;
  std::string counter = "100";
};

Inputs MakeInputs(uint8_t retry_type) {
  Inputs in;
  in.flash = testing::SmallPartRecord();
  in.flash.readRetryType = retry_type;
  CProductionSetting& s = in.settings;
  s.channels = 1;
  s.banks = 1;
  s.SortingOptimum = 1;
  s.SortingMode = 1;  // block mode
  s.PetternType = 3;
  s.ECCThreshold = 17;
  s.EnableScramble = 1;
  s.PartitionSetting.MediaType = 1;
  s.InitVID = "1D6B";
  s.InitPID = "0104";
  s.Manufacturer = "Station";
  s.Product = "Flash Disk";
  s.scsiInquiryVID = "STATION";
  s.SNType = 3;
  s.UserDefineSN = "LOT9-";
  s.SNStart = "100";
  s.SNEnd = "999";
  return in;
}

// The sorting pass the suite's drive gets once: the records with MP off.
void SortingOnly(Inputs* in) {
  in->settings.LowLevelFormat = 1;
  in->settings.SortingOnly = 1;
}

StationRunInfo RunInfo() {
  StationRunInfo info{};
  for (size_t i = 0; i < sizeof(info.bytes); ++i) info.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return info;
}

// What the window hears, and a stop it asks for at one code.
struct Window {
  std::vector<uint32_t> codes;
  uint32_t stop_at = 0;
  CMPDevice* device = nullptr;
  static int Callback(uint32_t code, void*, CPortRecord*, void* context) {
    auto* window = static_cast<Window*>(context);
    window->codes.push_back(code);
    if (window->stop_at != 0 && code == window->stop_at) window->device->RequestStop();
    return 1;
  }
};

struct RunResult {
  int result = 0;
  uint32_t error = 0;
  std::string serial;
  uint32_t read_capacity = 0;
};

class PreformatE2eTest : public sim::testing::FlowTest {
 protected:
  static void SetUpTestSuite() {
    base_ = new platform::testing::TempFolder();
    std::filesystem::create_directories(base_->path());
    firmware_ = base_->File("firmware.bin");
    sim::FirmwareImageLayout layout;
    std::string reason;
    ASSERT_TRUE(sim::MakeSyntheticSection(kSectionMask, {{"SORT", "NAND"}, {"NAND", "NFTL"}}, 3,
                                          6000, {}, &layout.sections.emplace_back(), &reason))
        << reason;
    ASSERT_TRUE(sim::WriteFirmwareImage(firmware_, layout, &reason)) << reason;
    const std::string drive = base_->File("drive");
    ASSERT_TRUE(sim::CreateDrive(drive, DriveConfig(), &reason)) << reason;
    platform::testing::InstalledFakeClock clock;
    platform::ScopedProgramFolder program(base_->path());
    Inputs in = MakeInputs(0);
    SortingOnly(&in);
    Window window;
    const RunResult run = RunDrive(drive, base_->File("setting.dat"), in, &window);
    ASSERT_EQ(run.result, 1) << std::hex << run.error;
    std::ifstream refusals(drive + "/refusals.log");
    const std::string refused(std::istreambuf_iterator<char>(refusals), {});
    ASSERT_EQ(refused, "") << "the sorting pass was refused commands";
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  std::string MadeFolder() {
    const std::string folder = NewFolder();
    std::filesystem::create_directories(folder);
    return folder;
  }

  // A copy of the sorted drive, held to the refusal rule.
  std::string SortedDrive() {
    const std::string folder = MadeFolder() + "/drive";
    std::filesystem::copy(base_->File("drive"), folder, std::filesystem::copy_options::recursive);
    Refusals(folder, sim::testing::WatchFrom::kNow);
    return folder;
  }

  // Opens the drive as the window does, builds the records and runs ZE_Preformat; then, when the
  // drive booted, asks it for its capacity.
  static RunResult RunDrive(const std::string& folder, const std::string& settings_file, Inputs& in,
                            Window* window) {
    RunResult run;
    in.settings.serialNumber = in.counter;
    if (in.settings.SaveSerialNumber(const_cast<std::string&>(settings_file)) == 0) return run;
    CMPDevice device;
    window->device = &device;
    HANDLE drive = platform::OpenDrive(("sim:" + folder).c_str());
    if (drive == nullptr || !device.Open(drive, false)) return run;
    device.SetFlashInfo(&in.flash);
    device.SetRunSettings(&in.settings);
    CPortRecord port;
    port.port_index = 2;
    device.SetPortRecord(&port);
    device.SetSerialCounter(&in.counter);
    device.SetTitle("270");
    device.SetRealEcc(1);
    device.SetStationRunInfo(RunInfo());
    device.SetStatusCallback(&Window::Callback, window);
    const std::string registers = settings_file + ".registers";
    std::ofstream(registers, std::ios::binary) << std::string(16, '\x5A');
    if (!device.LoadRegisterFile(registers.c_str())) return run;
    device.SetFirmwareFilePath(firmware_.c_str());

    ZeDeviceInfo info{};
    ZeMpParameters parameters{};
    ZeSortingOptions sorting{};
    ZeUsbSettings usb{};
    ZeControlRegisterTable control{};
    device.BuildPreformatParams(&info, &parameters, &sorting, &usb, &control);
    run.result = ZE_Preformat(device.library_handle(), &parameters, &info);
    run.error = ZE_GetLastError(device.library_handle());
    run.serial = device.GetPortRecord().serial_number;
    // Only a run with MP on boots the drive; the boot code would refuse the question.
    if (run.result == 1 && parameters.mp_switch != 0) run.read_capacity = device.GetCapacity();
    device.Close();
    return run;
  }

  RunResult RunCopy(const std::string& folder, Inputs& in, Window* window = nullptr) {
    Window quiet;
    platform::ScopedProgramFolder program(MadeFolder());
    return RunDrive(folder, MadeFolder() + "/setting.dat", in, window != nullptr ? window : &quiet);
  }

  // The PINF page the drive boots from, read from its flash as the controller reads it.
  static std::vector<uint8_t> PinfPage(const std::string& folder) {
    sim::DriveConfig config;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveConfig(folder, &config, &reason)) << reason;
    std::unique_ptr<sim::NandArray> array =
        sim::NandArray::Open(folder, config.flash, config.nand, &reason);
    if (array == nullptr) {
      ADD_FAILURE() << reason;
      return {};
    }
    sim::boot::SystemBlockFound found;
    if (sim::boot::CheckSystemBlock(*array, 1, &found, &reason) != sim::boot::BootCheck::kSound) {
      ADD_FAILURE() << "no system block to boot from: " << reason;
      return {};
    }
    std::vector<uint8_t> page(kPageSize);
    std::vector<uint32_t> failed;
    EXPECT_EQ(array->Read(found.pinf, 0, false, page, &failed), sim::NandOutcome::kDone);
    EXPECT_TRUE(failed.empty());
    page.resize(kPinfPageBytes);
    return page;
  }

  static std::vector<uint8_t> StoredRetryTable(const std::string& folder) {
    std::ifstream in(folder + "/nand/read-retry-table.bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  platform::testing::InstalledFakeClock clock_;
  static platform::testing::TempFolder* base_;
  static std::string firmware_;
};

platform::testing::TempFolder* PreformatE2eTest::base_ = nullptr;
std::string PreformatE2eTest::firmware_;

TEST_F(PreformatE2eTest, SerialAndRunInformationLandInThePinfPage) {
  const std::string folder = SortedDrive();
  Inputs in = MakeInputs(0);
  const RunResult run = RunCopy(folder, in);
  ASSERT_EQ(run.result, 1) << std::hex << run.error;
  EXPECT_EQ(run.serial, "LOT9-100");
  EXPECT_EQ(in.counter, "101");
  const std::vector<uint8_t> pinf = PinfPage(folder);
  ASSERT_EQ(pinf.size(), kPinfPageBytes);
  ASSERT_EQ(std::memcmp(pinf.data(), "PINF", 4), 0);
  // The serial's section: its length, then its characters.
  const uint16_t serial_at = platform::GetBe16(&pinf[16]);
  ASSERT_LT(serial_at + 9u, kPinfPageBytes);
  EXPECT_EQ(pinf[serial_at], 8);
  EXPECT_EQ(std::string(pinf.begin() + serial_at + 1, pinf.begin() + serial_at + 9), "LOT9-100");
  // The run information with its format kind (high-level format: 0).
  StationRunInfo expected = RunInfo();
  expected.bytes[kStationRunInfoFormatKind] = 0;
  EXPECT_TRUE(std::equal(expected.bytes, expected.bytes + kStationRunInfoSize,
                         pinf.begin() + kRunInfoInPinf));
}

// The handler decodes the factory read-retry table, and the drive gets it in its unit's slot,
// also when one value of the flash's first copy is damaged.
TEST_F(PreformatE2eTest, HynixRetryTablesTheHandlerDecoded) {
  const struct {
    uint8_t type;
    uint32_t values;
  } types[] = {{0x11, 64}, {0x15, 32}};
  for (const auto& t : types) {
    for (uint32_t damaged : {0u, 2u + 5u}) {
      SCOPED_TRACE(::testing::Message() << "type " << int{t.type} << " damaged " << damaged);
      const std::string folder = SortedDrive();
      if (damaged != 0) {
        ASSERT_TRUE(platform::WritePrivateProfileString("nand", "otp_damaged_byte",
                                                        std::to_string(damaged).c_str(),
                                                        (folder + "/drive.ini").c_str()));
      }
      Inputs in = MakeInputs(t.type);
      const RunResult run = RunCopy(folder, in);
      ASSERT_EQ(run.result, 1) << std::hex << run.error;
      std::vector<uint8_t> values;
      for (uint32_t cell = 0; cell < t.values; ++cell)
        values.push_back(sim::choice::OtpValue(cell));
      const std::vector<uint8_t> stored = StoredRetryTable(folder);
      EXPECT_NE(std::search(stored.begin(), stored.end(), values.begin(), values.end()),
                stored.end())
          << "the decoded table is not in the drive's read-retry table";
    }
  }
}

TEST_F(PreformatE2eTest, ARefusedSerialFailsTheRun) {
  const std::string folder = SortedDrive();
  Inputs in = MakeInputs(0);
  in.counter = "1000";  // past SNEnd 999
  const RunResult run = RunCopy(folder, in);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.error, kSerialRefused);
  EXPECT_EQ(in.counter, "1000");
}

// The drive's tables hold 56 blocks of 1,024 sectors; the fixed capacity asks for one less, and
// the table builder and the booted drive take it.
TEST_F(PreformatE2eTest, FixedCapacityIsWhatTheBootedDrivePresents) {
  const std::string folder = SortedDrive();
  Inputs in = MakeInputs(0);
  in.settings.CapacitySetting = 2;
  in.settings.CapacityFixSize = 55 * 1024;
  const RunResult run = RunCopy(folder, in);
  ASSERT_EQ(run.result, 1) << std::hex << run.error;
  EXPECT_EQ(run.read_capacity, 55u * 1024);
  // More than the flash offers is refused.
  const std::string second = SortedDrive();
  Inputs greedy = MakeInputs(0);
  greedy.settings.CapacitySetting = 2;
  greedy.settings.CapacityFixSize = 4000000;
  const RunResult refused = RunCopy(second, greedy);
  EXPECT_EQ(refused.result, 0);
}

TEST_F(PreformatE2eTest, AStopEndsTheRun) {
  const std::string folder = SortedDrive();
  Inputs in = MakeInputs(0);
  Window window;
  window.stop_at = ZE_MSG_PREFORMAT;
  const RunResult run = RunCopy(folder, in, &window);
  EXPECT_EQ(run.result, 0);
  ASSERT_FALSE(window.codes.empty());
  EXPECT_EQ(window.codes.back(), uint32_t{ZE_MSG_PREFORMAT}) << "nothing got through after it";
  sim::DriveState state;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveState(folder, &state, &reason)) << reason;
  EXPECT_NE(state.controller_state, sim::ControllerState::kBooted);
  EXPECT_EQ(in.counter, "100") << "no serial was made";
}

}  // namespace
}  // namespace preformat_e2e_test
}  // namespace station::port
