/*
 * Checks the command log that a drive writes to trace.log in its folder when tracing is on. A
 * drive is created with chosen faults, sent a few commands through one handle, closed, and
 * reopened for one more. The whole file is then compared line by line, so any change to the log
 * format has to be made here too. A second test checks that the file stays away when tracing is
 * off.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/drive_config.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::TempFolder;

// Splits at newlines without adding an empty entry for the final one: "a\nb\n" gives two lines,
// and so does "a\nb". Blank lines in the middle are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Each test's drive is held to the refusal rule from its first command.
class SimTraceTest : public testing::FlowTest {
 protected:
  void Create(const DriveConfig& config) {
    ASSERT_TRUE(sim::CreateDrive(folder.path(), config, nullptr));
    Refusals(folder.path(), testing::WatchFrom::kFirstCommand);
  }
  TempFolder folder;
};

TEST_F(SimTraceTest, EveryCommandIsOneLineAndNumberingContinuesAfterReopen) {
  DriveConfig config;
  config.trace = true;
  // The faults give the log two endings that a working drive would not produce: NFTL fails with
  // system error 121, and EXEC gets no answer.
  config.faults = {FaultRule{"NFTL", std::nullopt, FaultEffect::kOsError, 121, 0, 1},
                   FaultRule{"EXEC", std::nullopt, FaultEffect::kNoAnswer, 0, 0, 1}};
  Create(config);
  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  // No firmware on the flash, nor a system block: the boot code refuses to start it, and why.
  Refusals(folder.path()).Expect("TEPF/0", 1);

  std::vector<uint8_t> reply(262);
  testing::Block inquiry = testing::InquiryBlock();
  inquiry[8] = 0x01;
  testing::Run(*drive, inquiry, DataDirection::kIn, reply);
  testing::Run(*drive, testing::TepfSwitchBlock(2, 1), DataDirection::kOut);
  std::vector<uint8_t> version(4);
  testing::Run(*drive, testing::NftlVersionBlock(1), DataDirection::kIn, version);
  testing::Run(*drive, testing::VendorBlock(1, 0, "EXEC"), DataDirection::kNone);
  // Closes the first handle, so the command after reopening must continue at 5 and not start again
  // at 1.
  drive.reset();

  drive = Drive::Open(folder.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  testing::Run(*drive, testing::InquiryBlock(), DataDirection::kIn, reply);
  drive.reset();

  // A line holds the number, direction, data length, the 16 command bytes and the outcome. A
  // refusal adds its sense and the reason.
  EXPECT_EQ(Lines(testing::ReadFile(folder.File("trace.log"))),
            (std::vector<std::string>{
                "1 in 262 FC 00 00 00 00 00 00 00 01 00 00 00 49 4E 51 55 done status 0x00",
                "2 out 0 FC 02 00 00 00 00 00 00 00 00 00 01 54 45 50 46 done status 0x02 "
                "sense 05/24/00 refused: boot from the system block: no LINF page on channel 0, "
                "chip enable 0",
                "3 in 4 FC 01 FE 00 00 00 00 00 00 04 00 00 4E 46 54 4C os error 121",
                "4 none 0 FC 01 00 00 00 00 00 00 00 00 00 00 45 58 45 43 no answer",
                "5 in 262 FC 00 00 00 00 00 00 00 02 00 00 00 49 4E 51 55 done status 0x00",
            }));
}

TEST_F(SimTraceTest, NoTraceFileWhenTracingIsOff) {
  Create(DriveConfig{});
  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> reply(512);
  // A command has to run first, as without one the missing file would prove little.
  testing::Run(*drive, testing::InquiryBlock(), DataDirection::kIn, reply);
  EXPECT_FALSE(std::filesystem::exists(folder.File("trace.log")));
}

}  // namespace
}  // namespace sim
