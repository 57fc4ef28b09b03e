// The INFORMATION window's reads on a simulated drive in its execute firmware, as device creation
// leaves it: every command the window sends must be one the drive takes (the refusal rule), and
// what it shows must follow from the drive's configuration and what its flash holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "info_test_flash.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/production_flash.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/ui/info/device_info_model.h"

namespace station::ui {
namespace {

sim::DriveConfig Config() {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kExecuteFirmware;
  config.model = "ZE170";
  config.flash = sim::ProductionFlash(2);
  config.flash.chip_enables = 2;
  // The small part of the station's part database.
  config.flash.chip_id = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x56};
  return config;
}

class DeviceInfoSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path());
    std::filesystem::copy_file(SIM_FLASH_PART_FILE, folder_.File("FlashDatabase.ini"));
    ASSERT_TRUE(transport_.Open(drive_.path().c_str()));
    device_.Init(&transport_);
  }

  CDeviceInfoDlg Model() {
    std::array<uint8_t, kIdTextBufferSize> texts{};
    std::memcpy(texts.data(), "ADD794327656", 12);
    texts[kIdTextChannels] = 1;
    texts[kIdTextChipEnables] = 1;
    texts[kIdTextLength] = 12;
    CDeviceInfoDlg model(texts);
    HLN_FLASH_INFO info{};
    const sim::FlashGeometry flash = Config().flash;
    info.blocks = static_cast<uint16_t>(flash.blocks);
    info.pageSize = static_cast<uint16_t>(flash.page_size);
    info.spareSize = static_cast<uint16_t>(flash.spare_size);
    info.pagesPerBlock = static_cast<uint16_t>(flash.pages_per_block);
    info.dieCount = static_cast<uint8_t>(flash.dies);
    info.planeCount = static_cast<uint8_t>(flash.planes);
    info.cellType = 1;
    model.SetFlashInfo(info);
    model.SetProgramFolder(folder_.path() + "/");
    return model;
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder folder_;
  station::testing::SimDrive drive_{Config()};
  CDriveTransport transport_;
  CVendorCmdDevice device_;
};

TEST_F(DeviceInfoSimTest, AFreshDriveShowsItsChipsAndNoTables) {
  CDeviceInfoDlg model = Model();
  model.ReadDrive(device_);
  EXPECT_EQ(model.controller_text(), "ZE170") << ::testing::PrintToString(model.notes());
  // The status byte is the identification's byte 0: the configured hardware version, and the
  // execute firmware running.
  const uint8_t status = Config().id[0];
  EXPECT_EQ(model.HwVersionText(), std::string(1, "0123456789ABCDEF"[status >> 4]));
  EXPECT_EQ(model.StatusText(), "Run Firmware");
  EXPECT_EQ(model.channel_count(), 2) << ::testing::PrintToString(model.notes());
  EXPECT_EQ(model.chip_enable_count(), 2);
  EXPECT_EQ(model.total_blocks(), Config().flash.blocks);
  EXPECT_TRUE(model.messages().empty());
  // No sorting run wrote tables, nor the production run a PINF or the controller its lists.
  EXPECT_EQ(model.ChipLines(),
            (std::vector<std::string>{"Bank : 0   Channel : 0  Can't Find Table ",
                                      "Bank : 1   Channel : 0  Can't Find Table ",
                                      "Bank : 0   Channel : 1  Can't Find Table ",
                                      "Bank : 1   Channel : 1  Can't Find Table "}));
  EXPECT_EQ(model.feature_lines(), std::vector<std::string>{"Not Find PINF"});
  EXPECT_EQ(model.added_lines(), std::vector<std::string>{"Find Info Fail"});
  EXPECT_NE(model.segment(), kDefaultSegment);
}

// The flash as a finished run leaves it, written through the drive's own page writes: a table on
// chip (0, 0) and (1, 1), the LINF page (inverted, as a probe may find it) and the PINF page, the
// "_WK_" information page and the added lists, the last two as the controller keeps them (every
// byte inverted).
class FinishedFlash {
 public:
  explicit FinishedFlash(CVendorCmdDevice* device) : device_(device) {}
  void Write(uint8_t channel, uint8_t ce, uint16_t block, uint16_t page, std::vector<uint8_t> bytes,
             uint8_t option) {
    bytes.resize((bytes.size() + 511) / 512 * 512, 0xFF);
    device_->SetChipTarget(channel, ce);
    device_->SetAddressFormat(block, page);
    EXPECT_TRUE(device_->NandWrite(bytes.data(), static_cast<uint32_t>(bytes.size()), option))
        << "block " << block << " page " << page;
  }
  static std::vector<uint8_t> Inverted(std::vector<uint8_t> bytes) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
    return bytes;
  }

 private:
  CVendorCmdDevice* device_;
};

constexpr uint8_t kRawWrite = 1;
constexpr uint8_t kEccWrite = 0;

TEST_F(DeviceInfoSimTest, AFinishedDriveShowsItsTablesPinfAndAddedLists) {
  ASSERT_TRUE(device_.RefreshModules());
  FinishedFlash flash(&device_);
  flash.Write(0, 0, 127, 0, testing::CodeWord(testing::TablePage(128, {9, 40}, false), false),
              kRawWrite);
  flash.Write(1, 1, 120, 0, testing::CodeWord(testing::TablePage(128, {77}, false), true),
              kRawWrite);
  // LINF on chip (1, 0), block 2, page 63: the PINF page is unit 4 (block 4), page 5.
  std::vector<uint8_t> linf(512, 0);
  std::memcpy(linf.data(), "LINF", 4);
  linf[6] = 4;
  linf[8] = 5;
  linf[12] = 0x11;
  linf[14] = 0x5A;
  flash.Write(1, 0, 2, 63, FinishedFlash::Inverted(linf), kEccWrite);
  std::vector<uint8_t> pinf(4096, 0);
  std::memcpy(pinf.data(), "PINF", 4);
  platform::PutBe16(&pinf[12], 24);
  for (int slot = 14; slot <= 22; slot += 2) platform::PutBe16(&pinf[slot], 100);
  // Every section from 100 on: texts and section 3 empty, section 5 one entry, the
  // information page's location.
  pinf[101] = 1;
  const std::vector<uint8_t> location = {9, 10, 0, 6, 0, 3, 0, 0x10, 0, 0};
  std::copy(location.begin(), location.end(), pinf.begin() + 104);
  std::memcpy(&pinf[1280 + 32], "1.0.1.14", 8);
  std::memcpy(&pinf[1280 + 48], "2015/01/23", 10);
  flash.Write(1, 0, 4, 5, pinf, kEccWrite);
  // The information page on chip (0, 1): its added lists in block 9, two chip enables.
  std::vector<uint8_t> header(512, 0);
  std::memcpy(header.data(), "_WK_", 4);
  platform::PutBe16(&header[21], 9);
  flash.Write(0, 1, 6, 3, FinishedFlash::Inverted(header), kEccWrite);
  std::vector<uint8_t> marked(512, 0);
  marked[0] = 0xCF;
  std::vector<uint8_t> list(8192, 0);
  list[0] = 0xCF;
  platform::PutBe16(&list[12], 3);
  platform::PutBe16(&list[32], 90);
  platform::PutBe16(&list[34], 9);
  platform::PutBe16(&list[36], 33);
  // Chip enable 0: pages 0 and 2 marked, the list in page 2; chip enable 1: page 1 only, which
  // ends the lists.
  flash.Write(0, 1, 9, 0, FinishedFlash::Inverted(marked), kEccWrite);
  flash.Write(0, 1, 9, 1, FinishedFlash::Inverted(marked), kEccWrite);
  flash.Write(0, 1, 9, 2, FinishedFlash::Inverted(list), kEccWrite);

  CDeviceInfoDlg model = Model();
  model.ReadDrive(device_);
  EXPECT_TRUE(model.messages().empty()) << ::testing::PrintToString(model.messages());
  EXPECT_EQ(model.bad_block_lines(),
            (std::vector<std::string>{"Bank : 0   Channel : 0  number : 9 ",
                                      "Bank : 0   Channel : 0  number : 40 ",
                                      "Bank : 1   Channel : 1  number : 77 "}));
  EXPECT_EQ(model.feature_lines(), (std::vector<std::string>{"SDR", "2-Plane", "interleave2",
                                                             "Pagesize : 8192", "Pages : 64"}));
  EXPECT_EQ(model.mp_version(), "1.0.1.14_2015/01/23");
  EXPECT_EQ(model.info_location()[7], 0x10);
  EXPECT_EQ(model.added_lines(), (std::vector<std::string>{"Bank : 0   Channel : 0  number : 9 ",
                                                           "Bank : 0   Channel : 0  number : 33 ",
                                                           "Bank : 0   Channel : 0  number : 90 "}))
      << ::testing::PrintToString(model.notes());
  EXPECT_EQ(model.added_count_text(), "3");
  // Block 9 of chip (0, 0) was bad already: its count grows by the two others only.
  EXPECT_EQ(
      model.ChipLines(),
      (std::vector<std::string>{
          "Bank : 0   Channel : 0 BadBLK Cnt : 4 ", "Bank : 1   Channel : 0  Can't Find Table ",
          "Bank : 0   Channel : 1  Can't Find Table ", "Bank : 1   Channel : 1 BadBLK Cnt : 1 "}));
  EXPECT_EQ(model.PhysicalBadBlocks(), 5u);
}

}  // namespace
}  // namespace station::ui
