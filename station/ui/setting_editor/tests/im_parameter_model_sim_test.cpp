#include "station/ui/setting_editor/im_parameter_model.h"

#include <gtest/gtest.h>

#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"

namespace station::ui {
namespace {

namespace choice = sim::choice;

class ImParameterSimTest : public sim::testing::FlowTest {
 protected:
  std::string Drive(sim::ControllerState state) {
    sim::DriveConfig config;
    config.initial_state = state;
    return CreateDrive(config);
  }
};

// The block as the simulated drive states it in its table of device choices; the execute
// firmware is the state that lists NAND.
TEST_F(ImParameterSimTest, ReadsTheBlockOfADriveThatListsNand) {
  const std::string folder = Drive(sim::ControllerState::kExecuteFirmware);
  CImParameterDlg dialog;
  station::UsbPortRecord port;
  port.device_path = "sim:" + folder;
  dialog.SetPortRecord(port);
  ASSERT_TRUE(dialog.ReadBlock()) << dialog.Failure();
  const std::vector<uint8_t>& block = dialog.Block();
  ASSERT_EQ(block.size(), choice::kNandImParameterBlockSize);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), choice::kNandImParameterSignature);
  for (size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(block[choice::kNandImParameterCounting + i], i) << i;
  }
}

TEST_F(ImParameterSimTest, ADriveThatCannotAnswerLeavesTheViewEmpty) {
  CImParameterDlg missing;
  station::UsbPortRecord port;
  port.device_path = "sim:" + NewFolder() + "/none";
  missing.SetPortRecord(port);
  EXPECT_FALSE(missing.ReadBlock());
  EXPECT_TRUE(missing.Block().empty());
  EXPECT_NE(missing.Failure().find("cannot open"), std::string::npos) << missing.Failure();

  // The boot code lists no NAND module: nothing is sent, nothing is shown.
  const std::string folder = Drive(sim::ControllerState::kBootCode);
  CImParameterDlg boot;
  port.device_path = "sim:" + folder;
  boot.SetPortRecord(port);
  EXPECT_FALSE(boot.ReadBlock());
  EXPECT_TRUE(boot.Block().empty());
  EXPECT_NE(boot.Failure().find("parameter read"), std::string::npos) << boot.Failure();
}

}  // namespace
}  // namespace station::ui
