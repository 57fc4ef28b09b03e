// The group page test on simulated drives whose chips program the pages of group A faster, by
// the true group page type the drive is configured with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/module_image.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "test_firmware_drive.h"

namespace station::port {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace group_page_test_sim_test {
namespace {

using testing::FlashRecord;
using testing::SmallChips;

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kPages = 128;  // candidates 2, 4, 5 and 6
constexpr uint8_t kDatabaseType = 9;

class GroupPageTest : public testing::TestFirmwareDriveTest {
 protected:
  // Byte 34 as the worker fills it from the flash record, and the test's result.
  int Run(uint8_t byte34 = kDatabaseType) {
    params_ = ZeMpParameters{};
    params_.group_page_type = byte34;
    return device_->RunGroupPageTest(params_);
  }
  ZeMpParameters params_{};
};

// Every chip of a drive of two channels of two chip enables, and single chips for the rule of
// byte 34.
TEST_F(GroupPageTest, FindsTheTrueTypeOnEveryChip) {
  struct Case {
    uint32_t true_type;
    uint32_t channels_and_banks;
    const char* vendor;
    const char* id;
    uint32_t flag;
    uint8_t byte34;  // after the test
  };
  const Case cases[] = {
      {4, 2, "Micron", "2C84643CA9", 1, 4}, {5, 1, "Intel", "8984643CA50C", 1, 5},
      {6, 1, "Micron", "2CA4E53CA9", 1, 6}, {5, 1, "Hynix", "ADDE94", 1, kDatabaseType},
      {6, 1, "Hynix", "ADDE94", 3, 6},      {4, 1, "Micron", "2C84643CA8", 1, kDatabaseType},
  };
  for (const Case& c : cases) {
    const uint32_t n = c.channels_and_banks;
    sim::DriveConfig config = SmallChips(n, n, kBlocks, kPages);
    config.nand.group_page_type = c.true_type;
    Prepare(config, FlashRecord(c.vendor, c.id, kBlocks, kPages, kDatabaseType));
    device_->SetGroupPageTest(c.flag);
    EXPECT_EQ(Run(), 1) << c.true_type << " " << c.vendor;
    EXPECT_EQ(params_.group_page_type, c.byte34) << c.true_type << " " << c.vendor;
    EXPECT_EQ(codes_, std::vector<uint32_t>{texts::MP_STATUS_PLM_TEST});
    for (uint32_t channel = 0; channel < n; ++channel) {
      for (uint32_t bank = 0; bank < n; ++bank) {
        EXPECT_TRUE(Logged("nChennel : " + std::to_string(channel) +
                           ",nBank : " + std::to_string(bank) +
                           ",Block test :0, PLM Number Result :" + std::to_string(c.true_type)))
            << channel << "/" << bank << "\n"
            << LogText();
      }
    }
    EXPECT_TRUE(Logged("DB PLM : 9 , PLM Check Is " + std::to_string(c.true_type)));
  }
}

// The first blocks program every page alike: their times widen nothing of the compared block's
// average, and the block after them tells the type.
TEST_F(GroupPageTest, FlatFirstBlocksStillGiveTheTrueType) {
  sim::DriveConfig config = SmallChips(1, 2, kBlocks, kPages);
  config.nand.group_page_type = 5;
  config.nand.flat_program_blocks = 2;
  Prepare(config, FlashRecord("Micron", "2C84643CA9", kBlocks, kPages, kDatabaseType));
  EXPECT_EQ(Run(), 1) << LogText();
  EXPECT_EQ(params_.group_page_type, 5);
  EXPECT_TRUE(Logged("Block test :3, PLM Number Result :5"));
}

// A flash whose blocks no table has: no candidate, result 0, a pass. Byte 34 becomes 0 only when
// the database named a type and the vendor's rule holds.
TEST_F(GroupPageTest, NoCandidateGivesResultZero) {
  struct Case {
    uint8_t database_type;
    const char* vendor;
    uint8_t byte34;
  };
  const Case cases[] = {{5, "Micron", 0}, {5, "Hynix", 5}, {0, "Micron", 0}};
  for (const Case& c : cases) {
    Prepare(SmallChips(1, 1, 16, 32), FlashRecord(c.vendor, "2C84643CA9", 16, 32, c.database_type));
    EXPECT_EQ(Run(c.database_type), 1);
    EXPECT_EQ(params_.group_page_type, c.byte34) << c.vendor << " " << int{c.database_type};
    // Every page alike: the walk tries block after block up to the chip's last.
    EXPECT_TRUE(Logged("Block test :15, PLM Number Result :0"));
  }
}

// The second chip's later blocks are factory bad: its walk ends on a flat block, whose times fit
// any type, and its answer differs from the first chip's.
TEST_F(GroupPageTest, OneChipDisagreeingFails) {
  sim::DriveConfig config = SmallChips(1, 2, kBlocks, kPages);
  config.nand.group_page_type = 5;
  config.nand.flat_program_blocks = 2;
  for (uint32_t block : {3u, 6u, 10u, 15u, 21u, 28u, 36u, 45u, 55u}) {
    config.nand.factory_bad_blocks.push_back({0, 1, block});
  }
  Prepare(config, FlashRecord("Micron", "2C84643CA9", kBlocks, kPages, kDatabaseType));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(params_.group_page_type, kDatabaseType);
  EXPECT_TRUE(Logged("PLM Result not match , CH0-CE0 :5 , CHX-CEX : 2")) << LogText();
}

TEST_F(GroupPageTest, TlcFlashAndOtherModelsPassAtOnce) {
  HLN_FLASH_INFO tlc = FlashRecord("Micron", "2C84643CA9", kBlocks, kPages, kDatabaseType);
  tlc.cellType = 2;
  // No drive behind the path: a test that sent anything would fail.
  PrepareDevice("sim:" + NewFolder() + "/none", tlc, 1, 1);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(params_.group_page_type, kDatabaseType);
  EXPECT_TRUE(Logged("TLC not support PLM test"));
  for (const char* model : {"ZE270", "260", "17"}) {
    PrepareDevice("sim:" + NewFolder() + "/none",
                  FlashRecord("Micron", "2C84643CA9", kBlocks, kPages, kDatabaseType), 1, 1, model);
    EXPECT_EQ(Run(), 1) << model;
    EXPECT_EQ(codes_, std::vector<uint32_t>{texts::MP_STATUS_PLM_TEST}) << model;
  }
}

// A firmware that offers no TEPF is left without one: the test firmware is downloaded at once.
TEST_F(GroupPageTest, NoTepfGoesStraightToTheDownload) {
  sim::DriveConfig config = SmallChips(1, 1, 16, kPages);
  config.nand.group_page_type = 4;
  Prepare(config, FlashRecord("Micron", "2C84643CA9", 16, kPages, kDatabaseType));
  {
    CDriveTransport transport;
    ASSERT_TRUE(transport.Open(("sim:" + folder_).c_str()));
    CVendorCmdDevice vendor(&transport);
    ASSERT_TRUE(vendor.RefreshModules());
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(sim::MakeModuleImage({"INQU", "EXEC"}, 1, 1024, &image, &reason)) << reason;
    ASSERT_TRUE(vendor.ExecCommand(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(vendor.RefreshModules());
    ASSERT_LT(vendor.FindModule("TEPF"), 0);
  }
  EXPECT_EQ(Run(), 1) << LogText();
  EXPECT_EQ(params_.group_page_type, 4);
}

// Each step that fails writes its line and fails the test.
TEST_F(GroupPageTest, EachFailingStepGivesItsLogLine) {
  const testing::FailingStep cases[] = {
      {"INQU", 0, 0, "MPSV Prepare Select Fail"},
      {"TEPF", 0, 0, "MPSV terminate Fail"},
      {"EXEC", 0, 0, "Execute MPSV Fail"},
      {"INQU", 0, 1, "MPSV Prepare Select Fail 2"},
      {"MPSV", 1, 0, "Set Parameters Fail"},
      {"MPSV", 19, 0, "Read Bad Block Mark Fail"},
      {"MPSV", 17, 0, "Erase Fail 1"},
      {"MPSV", 18, 5, "Write Page Fail"},
      {"MPSV", 0, 5, "Get Response Time Fail"},
      {"MPSV", 17, 1, "Erase Fail 2"},
  };
  for (const testing::FailingStep& c : cases) {
    sim::DriveConfig config = SmallChips(1, 1, 16, kPages);
    config.nand.group_page_type = 4;
    config.faults.push_back(testing::FailsOnce(c.tag, c.function, c.skip));
    Prepare(config, FlashRecord("Micron", "2C84643CA9", 16, kPages, kDatabaseType));
    EXPECT_EQ(Run(), 0) << c.line;
    EXPECT_TRUE(Logged(std::string(c.line) + "\n")) << c.line << "\n" << LogText();
    EXPECT_EQ(params_.group_page_type, kDatabaseType) << c.line;
  }

  PrepareDevice("sim:" + NewFolder() + "/none",
                FlashRecord("Micron", "2C84643CA9", 16, kPages, kDatabaseType), 1, 1);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Logged("Open Device Fail"));

  Prepare(SmallChips(1, 1, 16, kPages),
          FlashRecord("Micron", "2C84643CA9", 16, kPages, kDatabaseType), "170");
  std::filesystem::remove(program_ + "/bin/bin2/FIRSTEXECUTE/MPSV170.BIN");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Logged("Open MPSV File Fail"));
}

TEST_F(GroupPageTest, UntestableGeometryOrAStopFailsTheTest) {
  Prepare(SmallChips(1, 1, 16, kPages), FlashRecord("Micron", "2C84643CA9", 16, 0, kDatabaseType));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Logged("Flash has no pages per block"));

  Prepare(SmallChips(1, 1, 16, kPages),
          FlashRecord("Micron", "2C84643CA9", 16, kPages, kDatabaseType));
  device_->RequestStop();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Logged("PLM test stopped"));
}

}  // namespace
}  // namespace group_page_test_sim_test
}  // namespace station::port
