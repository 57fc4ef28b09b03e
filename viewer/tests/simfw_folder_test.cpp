// A viewer folder the image tool made: the reader finds its model's execute firmware there and
// downloads it. The folder comes from the CTest test that runs "simfw viewer" first
// (viewer/CMakeLists.txt), named by SIMFW_VIEWER_FOLDER.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "production_e2e_drive.h"
#include "sim/drive_state.h"
#include "sim/testing/flow_test.h"
#include "sim/viewer_firmware.h"
#include "viewer/mp_record_reader.h"
#include "viewer_drive_support.h"

namespace viewer {
namespace {

class SimfwViewerFolderTest : public sim::testing::FlowTest {};

TEST_F(SimfwViewerFolderTest, TheReaderDownloadsTheToolsImage) {
  const char* folder = std::getenv("SIMFW_VIEWER_FOLDER");
  ASSERT_NE(folder, nullptr) << "SIMFW_VIEWER_FOLDER names the folder \"simfw viewer\" made";
  platform::testing::InstalledFakeClock clock;
  platform::ScopedProgramFolder program(folder);
  // The part database is the viewer's own file, not the tool's.
  std::ofstream(std::string(folder) + "/FlashDatabase.ini") << testing::kSimPartDatabase;
  // A drive fresh from its maker: the download and the flash ID succeed, and the search for the
  // production records finds none.
  const std::string drive =
      CreateDrive(ze::testing::E2eDriveConfig(testing::ProducedCase("ZE270")));
  CMPRecordReader reader;
  ASSERT_TRUE(reader.Open(("sim:" + drive).c_str())) << reader.error_text();
  std::vector<uint8_t> block(4096);
  EXPECT_FALSE(reader.ReadInfoBlock(block.data(), block.size()));
  EXPECT_EQ(reader.error_code(), kErrorLinf) << reader.error_text();
  reader.Close();
  sim::DriveState state;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveState(drive, &state, &reason)) << reason;
  EXPECT_EQ(state.controller_state, sim::ControllerState::kExecuteFirmware);
  ASSERT_TRUE(state.execute.started.has_value());
  EXPECT_EQ(state.execute.started->version, sim::kViewerModuleVersion);
}

}  // namespace
}  // namespace viewer
