/*
 * Takes a drive through the switch to its booted firmware and checks what a host then sees. One
 * test lists the modules, sends the switch, lists them again, reads the stored state, and repeats
 * the listing on a newly opened handle. The other starts from a drive configured as booted and
 * reads the version into buffers of several lengths. Module indexes in the blocks follow the order
 * of the listed tags, so they change with the state.
 */
#include <gtest/gtest.h>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::TempFolder;

using Tags = std::vector<std::string>;

class SimStateSwitchTest : public testing::DriveFolderTest {
 protected:
  ControllerState PersistedState() { return Persisted().controller_state; }
};

TEST_F(SimStateSwitchTest, StartingTheFlashFirmwareChangesTheModulesAndPersists) {
  DriveConfig config;
  config.firmware_on_flash = true;
  // The extra module ends both lists: the switch changes the modules before it and keeps SORT
  // last.
  config.extra_modules = {"SORT"};
  config.nftl_version = {0x03, 0x02, 0x01, 0x00};
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(testing::ListedModules(*drive), (Tags{"INQU", "EXEC", "TEPF", "SORT"}));

  // The device library sends the switch as data-in, the program side as data-out: both work.
  Answer answer = testing::Run(*drive, testing::TepfSwitchBlock(2, 1), DataDirection::kOut);
  ASSERT_EQ(answer.kind, AnswerKind::kDone);
  EXPECT_EQ(answer.scsi_status, 0);
  EXPECT_TRUE(answer.sense.empty());

  EXPECT_EQ(testing::ListedModules(*drive), (Tags{"INQU", "NFTL", "P.M.", "TEPF", "NAND", "SORT"}));
  // Read from the file while the drive is still open, so the switch has to be stored by the
  // command itself and not at closing.
  EXPECT_EQ(PersistedState(), ControllerState::kBooted);

  // The filler 0xEE occurs nowhere in the version, so a reply that left the buffer alone would
  // fail the comparison.
  std::vector<uint8_t> version(4, 0xEE);
  answer = testing::Run(*drive, testing::NftlVersionBlock(1), DataDirection::kIn, version);
  EXPECT_EQ(answer.scsi_status, 0);
  EXPECT_EQ(version, (std::vector<uint8_t>{0x03, 0x02, 0x01, 0x00}));

  // The booted firmware has no switch module: a real one refuses the switch as unknown.
  Refusals(drive_path_).Expect("TEPF/0", 1);
  answer = testing::Run(*drive, testing::TepfSwitchBlock(2, 1), DataDirection::kIn);
  EXPECT_EQ(answer.scsi_status, 0x02);

  drive.reset();
  drive = Drive::Open(folder_.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(testing::ListedModules(*drive), (Tags{"INQU", "NFTL", "P.M.", "TEPF", "NAND", "SORT"}));
}

TEST_F(SimStateSwitchTest, ADriveConfiguredBootedAnswersTheNftlVersionIntoAnyTransferLength) {
  DriveConfig config;
  config.initial_state = ControllerState::kBooted;
  config.nftl_version = {0x11, 0x22, 0x33, 0x44};
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(testing::ListedModules(*drive), (Tags{"INQU", "NFTL", "P.M.", "TEPF", "NAND"}));

  struct Case {
    size_t length;
    std::vector<uint8_t> expected;
  };
  // A short transfer gets the leading bytes, and a long one is padded: at length 6 the last two
  // bytes must turn from 0xEE to 0x00.
  for (const Case& c : {Case{4, {0x11, 0x22, 0x33, 0x44}}, Case{2, {0x11, 0x22}},
                        Case{6, {0x11, 0x22, 0x33, 0x44, 0x00, 0x00}}}) {
    std::vector<uint8_t> data(c.length, 0xEE);
    Answer answer = testing::Run(*drive, testing::NftlVersionBlock(1), DataDirection::kIn, data);
    EXPECT_EQ(answer.scsi_status, 0) << c.length;
    EXPECT_EQ(data, c.expected) << c.length;
  }
}

}  // namespace
}  // namespace sim
