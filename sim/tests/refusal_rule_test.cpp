// The refusal rule of flow tests: it must fail a test whose drive refused what the test did not
// declare, or did not refuse what it declared, and see drives the test did not name.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/drive.h"
#include "sim/station.h"
#include "sim/testing/refusal_rule.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::RefusalRule;
using testing::TempFolder;
using testing::WatchFrom;

// Sends a block to a module no drive has, `times` times: the drive refuses it as "ABCD/0".
void SendUnknownCommand(const std::string& folder, int times) {
  std::string reason;
  std::shared_ptr<Drive> drive = Drive::Open(folder, &reason);
  ASSERT_NE(drive, nullptr) << reason;
  std::vector<uint8_t> reply(16);
  for (int i = 0; i < times; ++i) {
    const Answer answer =
        testing::Run(*drive, testing::VendorBlock(5, 0, "ABCD"), DataDirection::kIn, reply);
    ASSERT_EQ(answer.scsi_status, 0x02);
  }
}

std::string NewDrive(const TempFolder& folder) {
  std::string reason;
  EXPECT_TRUE(sim::CreateDrive(folder.path(), DriveConfig{}, &reason)) << reason;
  return folder.path();
}

TEST(RefusalRuleTest, AnUndeclaredRefusalFailsTheTestAndIsNamed) {
  TempFolder folder;
  NewDrive(folder);
  EXPECT_NONFATAL_FAILURE(
      {
        RefusalRule rule;
        rule.Watch(folder.path());
        SendUnknownCommand(folder.path(), 1);
        EXPECT_FALSE(rule.Check());
      },
      "ABCD/0: refused 1 time(s), declared 0");
}

TEST(RefusalRuleTest, ADeclaredRefusalMustHappenAsOftenAsDeclared) {
  TempFolder folder;
  NewDrive(folder);
  EXPECT_NONFATAL_FAILURE(
      {
        RefusalRule rule;
        rule.Watch(folder.path()).Expect("ABCD/0", 2);
        SendUnknownCommand(folder.path(), 1);
        rule.Check();
      },
      "ABCD/0: refused 1 time(s), declared 2");
  EXPECT_NONFATAL_FAILURE(
      {
        RefusalRule rule;
        rule.Watch(folder.path()).Expect("NAND/10", 1);
        rule.Check();
      },
      "NAND/10: refused 0 time(s), declared 1");
}

TEST(RefusalRuleTest, DeclaredRefusalsHold) {
  TempFolder folder;
  NewDrive(folder);
  RefusalRule rule;
  rule.Watch(folder.path()).Expect("ABCD/0", 2).Expect("ABCD/0", 1);
  SendUnknownCommand(folder.path(), 3);
  EXPECT_TRUE(rule.Check());
}

// Watching from now leaves out what the drive refused before; from its first command counts it.
TEST(RefusalRuleTest, WatchingStartsNowOrAtTheDrivesFirstCommand) {
  TempFolder folder;
  NewDrive(folder);
  SendUnknownCommand(folder.path(), 2);
  RefusalRule from_now;
  from_now.Watch(folder.path());
  RefusalRule from_start;
  // Another spelling of the same folder is the same drive.
  from_start.Watch(folder.path() + "/./", WatchFrom::kFirstCommand);
  from_start.Watch(folder.path()).Expect("ABCD/0", 3);
  SendUnknownCommand(folder.path(), 1);
  EXPECT_NONFATAL_FAILURE(from_now.Check(), "ABCD/0: refused 1 time(s), declared 0");
  EXPECT_TRUE(from_start.Check());
}

TEST(RefusalRuleTest, ADrivePluggedIntoAWatchedStationIsSeenWhole) {
  TempFolder station;
  std::string reason;
  ASSERT_TRUE(CreateStationLayout(station.path(), StationLayout{1, 4, 1}, &reason)) << reason;
  RefusalRule rule;
  rule.WatchStation(station.path());
  ASSERT_TRUE(PlugDrive(station.path(), "hub1", 2, &reason)) << reason;
  std::string plugged;
  ASSERT_TRUE(DriveFolderOnPort(station.path(), "hub1", 2, &plugged, &reason)) << reason;
  SendUnknownCommand(plugged, 1);
  EXPECT_NONFATAL_FAILURE(rule.Check(), "ABCD/0: refused 1 time(s), declared 0");
  rule.Watch(plugged).Expect("ABCD/0", 1);
  EXPECT_TRUE(rule.Check());
}

// The base fixture checks its drives when the test ends, after the fixture closed them.
class FlowTestProof : public testing::FlowTest {
 public:
  using FlowTest::CheckRefusals;
  using FlowTest::CreateDrive;
  using FlowTest::Refusals;
  using FlowTest::TearDown;
  int closed_ = 0;

 private:
  void TestBody() override {}
  void CloseDrives() override { ++closed_; }
};

TEST(RefusalRuleTest, TheFlowTestFixtureChecksItsDrivesAtTheEnd) {
  FlowTestProof fixture;
  const std::string folder = fixture.CreateDrive(DriveConfig{});
  SendUnknownCommand(folder, 1);
  EXPECT_NONFATAL_FAILURE(fixture.TearDown(), "ABCD/0: refused 1 time(s), declared 0");
  EXPECT_EQ(fixture.closed_, 1);
  fixture.Refusals(folder).Expect("ABCD/0", 1);
  EXPECT_TRUE(fixture.CheckRefusals());
}

}  // namespace
}  // namespace sim
