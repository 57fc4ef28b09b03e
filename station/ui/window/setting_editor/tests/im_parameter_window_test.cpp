// The IM parameter dialog on the virtual display, reading a simulated drive.
#include "station/ui/window/im_parameter_window.h"

#include <gtest/gtest.h>

#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"
#include "station/ui/window/hex_view.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

class ImParameterWindowTest : public sim::testing::FlowTest {};

TEST_F(ImParameterWindowTest, ShowsTheBlockOfTheDriveInTheHexView) {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kExecuteFirmware;
  station::UsbPortRecord port;
  // The port path is the simulated drive's name behind the sim: prefix, and it is all the window
  // is told about the device.
  port.device_path = "sim:" + CreateDrive(config);
  auto* dialog = new ImParameterWindow(nullptr, port);
  dialog->Show();
  EXPECT_EQ(dialog->GetTitle(), "IM Parameter");
  // The size is asserted before any byte is indexed, so a short block ends the test instead of
  // reading past the end.
  const std::vector<uint8_t> shown = dialog->View()->Bytes();
  ASSERT_EQ(shown.size(), sim::choice::kNandImParameterBlockSize);
  EXPECT_EQ(std::string(shown.begin(), shown.begin() + 4), "IMPB");
  // The byte at offset 0x41 of the counting area must itself be 0x41, so a block shown shifted by
  // one would fail.
  EXPECT_EQ(shown[sim::choice::kNandImParameterCounting + 0x41], 0x41);
  testing::Settle(dialog);
  const wxImage image = testing::GrabScreen(dialog);
  ASSERT_TRUE(image.IsOk());
  EXPECT_GE(image.GetWidth(), 500);
  testing::SaveScreenshot(image, "im_parameter");
  // The dialog has no parent to delete it, so the test must destroy it.
  dialog->Destroy();

  // A port without a drive opens with an empty view.
  port.device_path = "sim:" + NewFolder() + "/none";
  auto* empty = new ImParameterWindow(nullptr, port);
  EXPECT_TRUE(empty->View()->Bytes().empty());
  // Failure tells a drive that could not be read from a block that is merely empty.
  EXPECT_FALSE(empty->Model().Failure().empty());
  empty->Destroy();
}

}  // namespace
}  // namespace station::ui::window
