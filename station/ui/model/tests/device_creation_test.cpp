#include "station/ui/device_creation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hollin.h"
#include "platform/storage_io.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/production_flash.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"
#include "station_run_support.h"

namespace station::ui {
namespace {

namespace fs = std::filesystem;
using station::port::PortState;

// Parts the simulated drives carry beyond the station data's: one whose maker the station does
// not produce with, and a two-die part whose bad-column check applies.
const std::string kExtraParts =
    station_tools::testing::SmallPartVariant("OD64M2-0102030405", "0102030405", 1, "Oddmaker") +
    station_tools::testing::SmallPartVariant("SIMH64M2D-ADD794327657", "ADD794327657", 2, "",
                                             "20,6,0,0,2,0,0,0,0,0,0,0,1,0");

// The program folder every test reads: the station data, the simulator's parts, the firmware.
class ProgramFolder {
 public:
  ProgramFolder() {
    fs::copy(STATION_DATA_FOLDER, path(), fs::copy_options::recursive);
    std::ifstream part(SIM_FLASH_PART_FILE);
    std::ofstream(path() + "FlashDatabase.ini", std::ios::app) << part.rdbuf() << kExtraParts;
    std::string reason;
    EXPECT_TRUE(sim::WriteStationFirmware(path(), &reason)) << reason;
  }
  std::string path() const { return folder_.path() + "/"; }

 private:
  platform::testing::TempFolder folder_;
};

sim::DriveConfig Drive(std::vector<uint8_t> id) {
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash = sim::ProductionFlash();
  config.flash.chip_id = std::move(id);
  return config;
}

const std::vector<uint8_t> kSimPart = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x56};

class DeviceCreationTest : public sim::testing::FlowTest {
 protected:
  static void SetUpTestSuite() { program_ = std::make_unique<ProgramFolder>(); }
  static void TearDownTestSuite() { program_.reset(); }

  void SetUp() override {
    work_ = NewFolder() + "/";
    fs::create_directories(work_);
    // The station's own SETTING.SET, changed per test; logs stay off.
    fs::copy_file(program_->path() + "SETTING.SET", work_ + "SETTING.SET");
    SetConfig("SaveMPLog", "0");
    config_ = std::make_unique<station::CStationConfig>(work_ + "SETTING.SET");
    config_->LoadConfig(app_);
    setting_ = std::make_shared<station::CProductionSetting>();
    inputs_.app = &app_;
    inputs_.config = config_.get();
    inputs_.program_folder = program_->path();
    inputs_.message_box = [this](const std::string& text) { boxes_.push_back(text); };
    OpenDatabase(program_->path() + "FlashDatabase.ini");
  }

  void CloseDrives() override {
    outcome_.device.reset();
    if (inputs_.database != nullptr) HLN_Destroy(inputs_.database);
    inputs_.database = nullptr;
  }

  void SetConfig(const char* key, const char* value) {
    std::ifstream in(work_ + "SETTING.SET");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = std::string(key) + "=";
    const size_t at = text.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << key;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line + value);
    std::ofstream(work_ + "SETTING.SET", std::ios::trunc) << text;
  }

  void OpenDatabase(const std::string& path) {
    if (inputs_.database != nullptr) HLN_Destroy(inputs_.database);
    inputs_.database = HLN_Initialize(path.c_str(), (program_->path() + "PNIndex.ini").c_str());
  }

  const CreateDeviceOutcome& Create(const sim::DriveConfig& config) {
    station::UsbPortRecord slot;
    slot.valid = 1;
    const std::string folder = CreateDrive(config);
    // A drive in its boot code has no capacity to report yet.
    Refusals(folder).Expect("op 0x25", 1);
    slot.device_path = "sim:" + folder;
    slot.device_node = 77;
    inputs_.setting = setting_;
    outcome_ = BuildPortDevice(inputs_, 3, slot);
    return outcome_;
  }

  static std::unique_ptr<ProgramFolder> program_;
  std::string work_;
  station::StationConfigValues app_;
  std::unique_ptr<station::CStationConfig> config_;
  std::shared_ptr<station::CProductionSetting> setting_;
  CreateDeviceInputs inputs_;
  CreateDeviceOutcome outcome_;
  std::vector<std::string> boxes_;
};

std::unique_ptr<ProgramFolder> DeviceCreationTest::program_;

TEST_F(DeviceCreationTest, SupportedPartIsReadyWithItsIdentityAndFirmware) {
  const CreateDeviceOutcome& out = Create(Drive(kSimPart));
  ASSERT_NE(out.device, nullptr);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.device->GetState(), PortState::kIdle);
  EXPECT_EQ(out.display.status_text.rfind("Hynix SIMH64M2(ADD7943276)\r\nCH:1,CE:1, ", 0), 0u)
      << out.display.status_text;
  EXPECT_TRUE(out.display.button_enabled);
  EXPECT_EQ(out.flash_type_label, "Hynix SIMH64M2(ADD7943276)CH:1,CE:1(Auto)");
  // A Hynix MLC part takes the model's MLC firmware.
  EXPECT_EQ(out.firmware_file_name, sim::kStationFirmwareName);
  EXPECT_EQ(std::string(out.device->GetFlashInfo()->flashId), "ADD794327656");
  EXPECT_EQ(out.device->GetRunSettings().channels, 1);
  EXPECT_EQ(out.device->GetPortRecord().port_index, 3);
  EXPECT_EQ(out.device->GetPortRecord().device_node, 77u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceCreationTest, ForcedIdentityIsTakenFromTheSetting) {
  setting_->ForceID = 1;
  setting_->channels = 1;
  setting_->banks = 1;
  setting_->forcedFlashID = "ADD794327656";
  const CreateDeviceOutcome& out = Create(Drive(kSimPart));
  ASSERT_NE(out.device, nullptr);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.flash_type_label, "Hynix SIMH64M2(ADD794327656)CH:1,CE:1(Manual)");
}

// A status text shown without a colour of its own: the edit keeps the colour it had.
constexpr uint32_t kColourKept = 0xFFFFFFFF;

// Drives the station keeps but never starts: state 4, the reason in the status text.
struct KeptCase {
  const char* name;
  std::vector<uint8_t> id;
  std::vector<uint8_t> second_id;
  bool database_without_sim_part;
  bool firmware_missing;
  const char* status;
  uint32_t colour;
  int result;
};

class DeviceCreationKeptTest : public DeviceCreationTest,
                               public ::testing::WithParamInterface<KeptCase> {};

TEST_P(DeviceCreationKeptTest, KeepsTheDeviceUnsupported) {
  const KeptCase& row = GetParam();
  if (row.database_without_sim_part)
    OpenDatabase(std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini");
  std::unique_ptr<platform::testing::TempFolder> bare;
  if (row.firmware_missing) {
    // A program folder whose ZE270 folder has the plain firmware only, no MLC one.
    bare = std::make_unique<platform::testing::TempFolder>();
    fs::copy(program_->path(), bare->path(), fs::copy_options::recursive);
    fs::remove_all(bare->path() + "/bin/bin2/ZE270/MLC");
    inputs_.program_folder = bare->path() + "/";
  }
  sim::DriveConfig config = Drive(row.id);
  if (!row.second_id.empty()) {
    config.flash.chip_enables = 2;
    config.flash.second_chip_id = row.second_id;
  }
  const CreateDeviceOutcome& out = Create(config);
  ASSERT_NE(out.device, nullptr);
  EXPECT_EQ(out.device->GetState(), PortState::kUnsupported);
  EXPECT_EQ(out.result, row.result);
  EXPECT_EQ(out.display.status_text, row.status);
  EXPECT_EQ(out.status_colour_set, row.colour != kColourKept);
  if (row.colour != kColourKept) {
    EXPECT_EQ(out.display.status_text_colour, row.colour);
  }
  EXPECT_TRUE(out.display.button_enabled);
  EXPECT_FALSE(out.button_kept);
  EXPECT_EQ(boxes_.size(), row.firmware_missing ? 1u : 0u);
}

// A forced re-creation of a drive without flash leaves the port's button as it was; the other
// kept devices set it whether forced or not.
TEST_F(DeviceCreationTest, ForcedCreationWithoutFlashLeavesTheButtonAlone) {
  inputs_.force = true;
  const CreateDeviceOutcome& bare = Create(Drive({}));
  ASSERT_NE(bare.device, nullptr);
  EXPECT_EQ(bare.device->GetState(), PortState::kUnsupported);
  EXPECT_EQ(bare.result, 1);
  EXPECT_EQ(bare.display.status_text_colour, kColourRed);
  EXPECT_TRUE(bare.button_kept);
  OpenDatabase(std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini");
  const CreateDeviceOutcome& unknown = Create(Drive(kSimPart));
  ASSERT_NE(unknown.device, nullptr);
  EXPECT_FALSE(unknown.button_kept);
  EXPECT_TRUE(unknown.display.button_enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceCreationKeptTest,
    ::testing::Values(
        KeptCase{"NoFlash",
                 {},
                 {},
                 false,
                 false,
                 "Flash Not Support (ID:00000000000000000000000000000000)",
                 kColourRed,
                 1},
        // The identification refuses two parts; the raw IDs of the first chips are shown.
        KeptCase{"TwoParts",
                 kSimPart,
                 {0x98, 0xDE, 0x98, 0x92, 0x72, 0x57},
                 false,
                 false,
                 "Flash Not Support (ID:ADD794327656000098DE989272570000)",
                 kColourRed,
                 1},
        KeptCase{"NotInDatabase",
                 kSimPart,
                 {},
                 true,
                 false,
                 "Flash Not Support (ID:ADD7943276)",
                 kColourBlack,
                 1},
        KeptCase{"NoFirmwareForTheFlavour",
                 kSimPart,
                 {},
                 false,
                 true,
                 "Can't find firmware bin file (ID:ADD7943276)",
                 kColourKept,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Drives the station's part rules refuse: dropped, the port's button disabled.
TEST_F(DeviceCreationTest, PartRulesDropTheDrive) {
  struct Row {
    const char* name;
    std::vector<uint8_t> id;
    const char* key;
    const char* value;
    const char* status;
  };
  const Row rows[] = {
      {"vendor outside the list",
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
       "validN",
       "",
       "Flash Not Support (ID:0102030405)"},
      {"validN without the part's number", kSimPart, "validN", "3,5",
       "Flash Not Support (ID:ADD794327656)"},
      {"bad columns on two dies",
       {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x57},
       "CheckBadCol",
       "1",
       " Flash Not Support (ID:ADD794327657)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetConfig("validN", "");
    SetConfig("CheckBadCol", "0");
    SetConfig(row.key, row.value);
    sim::DriveConfig config = Drive(row.id);
    const CreateDeviceOutcome& out = Create(config);
    EXPECT_EQ(out.device, nullptr);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.display.status_text, row.status);
    EXPECT_EQ(out.display.status_text_colour, kColourRed);
    EXPECT_FALSE(out.display.button_enabled);
  }
  // validN naming the part's number lets it through; so does the check on a one-die part.
  SetConfig("validN", "3,6");
  SetConfig("CheckBadCol", "1");
  EXPECT_EQ(Create(Drive(kSimPart)).result, 1) << outcome_.display.status_text;
}

TEST_F(DeviceCreationTest, ForceBlockCutsTheIntelPartTo2048Blocks) {
  inputs_.force_block = true;
  setting_->SortingLevel = 4;
  const CreateDeviceOutcome& out = Create(Drive({0x89, 0x84, 0x64, 0x3C, 0xA9, 0x0C}));
  ASSERT_NE(out.device, nullptr);
  EXPECT_EQ(out.device->GetFlashInfo()->blocks, 0x800);
  setting_->SortingLevel = 3;
  EXPECT_EQ(Create(Drive({0x89, 0x84, 0x64, 0x3C, 0xA9, 0x0C})).device->GetFlashInfo()->blocks,
            0x830);
}

TEST_F(DeviceCreationTest, NoFirmwareAtAllDropsTheDriveAfterTheMessage) {
  platform::testing::TempFolder bare;
  fs::create_directories(bare.path());
  fs::copy_file(program_->path() + "FlashDatabase.ini", bare.path() + "/FlashDatabase.ini");
  inputs_.program_folder = bare.path() + "/";
  const CreateDeviceOutcome& out = Create(Drive(kSimPart));
  EXPECT_EQ(out.device, nullptr);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.clear_controls);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Can't find firmware bin file"});
  // "Exe. Disable" looks nothing up: the same folder gives a ready device without a name.
  boxes_.clear();
  inputs_.exe_disable = true;
  const CreateDeviceOutcome& kept = Create(Drive(kSimPart));
  ASSERT_NE(kept.device, nullptr);
  EXPECT_EQ(kept.result, 1);
  EXPECT_EQ(kept.firmware_file_name, "");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceCreationTest, DriveThatCannotBeOpenedLeavesThePortBlank) {
  station::UsbPortRecord slot;
  slot.valid = 1;
  slot.device_path = "sim:" + NewFolder() + "/nothing";
  inputs_.setting = setting_;
  const CreateDeviceOutcome out = BuildPortDevice(inputs_, 0, slot);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.device, nullptr);
  EXPECT_TRUE(out.clear_controls);
}

}  // namespace
}  // namespace station::ui
