/*
 * Sends commands to simulated drives that carry fault rules and checks what the sender sees. Rule
 * texts are parsed into a drive configuration, a drive is made from it, and the same command is
 * sent repeatedly; each answer shrinks to one int, so a whole run compares as one vector. The
 * counters behind the rules move with the commands sent, so the order and number of sends matter
 * within a test. Further tests follow those counters through a close and reopen, and check the
 * rule text syntax without a drive.
 */
#include <gtest/gtest.h>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::TempFolder;

// What one command met: kPassed, kNoAnswerSeen, or the operating-system error code.
constexpr int kPassed = 0;
constexpr int kNoAnswerSeen = -1;

int OutcomeCode(const Answer& answer) {
  switch (answer.kind) {
    case AnswerKind::kDone:
      return kPassed;
    case AnswerKind::kNoAnswer:
      return kNoAnswerSeen;
    case AnswerKind::kOsError:
      // Leaves the switch for the return below it, which keeps a return on every path.
      break;
  }
  // The code is passed on unchanged, so error 121 reads as 121. A code of 0 would look like
  // kPassed; the parser refuses "error:0", as the malformed texts below show.
  return static_cast<int>(answer.os_error);
}

struct FaultCase {
  const char* name;
  std::vector<std::string> rules;
  testing::Block command;
  // Its length also sets how often the command is sent.
  std::vector<int> outcomes;  // of the same command sent again and again
  uint64_t refused = 0;       // of the sends that passed, those the controller refused
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class SimFaultFixture : public testing::DriveFolderTest {
 protected:
  std::shared_ptr<Drive> Make(const std::vector<std::string>& rules) {
    DriveConfig config;
    for (const std::string& text : rules) {
      FaultRule rule;
      std::string reason;
      // Not ASSERT, because that needs a function returning void. A text that fails to parse is
      // reported here and the loop goes on.
      EXPECT_TRUE(ParseFaultRule(text, &rule, &reason)) << reason;
      config.faults.push_back(rule);
    }
    // The qualification is needed: this class's Make hides the base one, and an unqualified call
    // would find only the overload taking rule texts.
    return DriveFolderTest::Make(config);
  }
  int Send(Drive& drive, const testing::Block& command) {
    // The filler makes any write visible, so a command that ends in an error or without an answer
    // can be shown to have left the buffer alone.
    std::vector<uint8_t> data(512, 0xEE);
    Answer answer = drive.Execute(command, DataDirection::kIn, data);
    if (answer.kind != AnswerKind::kDone) {
      EXPECT_EQ(data, std::vector<uint8_t>(512, 0xEE)) << "a failed command moved data";
    }
    return OutcomeCode(answer);
  }
};

// "Passed" means the command reached the controller, whatever status it answered.
class SimFaultTest : public SimFaultFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimFaultTest, CommandsMeetTheFaultsInOrder) {
  const FaultCase& c = GetParam();
  std::shared_ptr<Drive> drive = Make(c.rules);
  ASSERT_NE(drive, nullptr);
  // Stated before the first send, and only for cases that expect refusals.
  if (c.refused != 0) Refusals(drive_path_).Expect(testing::CommandOf(c.command), c.refused);
  std::vector<int> outcomes;
  for (size_t i = 0; i < c.outcomes.size(); ++i) outcomes.push_back(Send(*drive, c.command));
  EXPECT_EQ(outcomes, c.outcomes);
}

const testing::Block kInquiry = testing::InquiryBlock();

// With "skip:2,count:1" two sends pass, the third fails and the fourth passes because the count is
// used up. Without a count the rule fires each time. In the last case the first rule wins send
// one, yet the second rule counts that send as its skip, so send two gives 31; had it not counted,
// send two would pass.
INSTANTIATE_TEST_SUITE_P(
    SimRules, SimFaultTest,
    ::testing::Values(
        FaultCase{"ErrorForThreeAttemptsThenSuccess",
                  {"INQU=error:121,count:3"},
                  kInquiry,
                  {121, 121, 121, kPassed, kPassed}},
        FaultCase{"SkipLetsCommandsPassFirst",
                  {"INQU:0=error:31,skip:2,count:1"},
                  kInquiry,
                  {kPassed, kPassed, 31, kPassed}},
        FaultCase{"CountZeroFiresEveryTime", {"INQU=error:31"}, kInquiry, {31, 31, 31, 31}},
        FaultCase{"OtherTagIsNotHit", {"TEPF=error:121"}, kInquiry, {kPassed, kPassed}},
        FaultCase{"OtherFunctionIsNotHit", {"INQU:1=error:121"}, kInquiry, {kPassed}},
        FaultCase{"NoAnswerOnce", {"INQU=noanswer,count:1"}, kInquiry, {kNoAnswerSeen, kPassed}},
        FaultCase{"StarHitsEveryCommand",
                  {"*=error:31,skip:1,count:1"},
                  testing::VendorBlock(9, 9, "ABCD"),
                  {kPassed, 31, kPassed},
                  // No controller has module ABCD: the two sends that pass the fault are refused.
                  2},
        FaultCase{"FirstFiringRuleWinsAndEveryRuleCounts",
                  {"INQU=error:121,count:1", "INQU=error:31,skip:1,count:1"},
                  kInquiry,
                  {121, 31, kPassed}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A rule with count 3 fires once before the drive is closed and twice after it is reopened. Had
// the counters started afresh, the fourth send overall would still fail.
TEST_F(SimFaultFixture, CountersPersistAcrossReopen) {
  std::shared_ptr<Drive> drive = Make({"INQU=error:121,count:3"});
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(Send(*drive, kInquiry), 121);
  drive.reset();

  DriveState state;
  ASSERT_TRUE(LoadDriveState(folder_.path(), &state, nullptr));
  EXPECT_EQ(state.faults, (std::vector<FaultCounter>{{1, 1}}));

  drive = Drive::Open(folder_.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(Send(*drive, kInquiry), 121);
  EXPECT_EQ(Send(*drive, kInquiry), 121);
  EXPECT_EQ(Send(*drive, kInquiry), kPassed);
  // Read while the drive is still open, so the counters must reach the folder without a close. The
  // pair {4, 3} stands after four sends of which three failed: the first number goes on rising
  // once the count is used up.
  ASSERT_TRUE(LoadDriveState(folder_.path(), &state, nullptr));
  EXPECT_EQ(state.faults, (std::vector<FaultCounter>{{4, 3}}));
}

TEST_F(SimFaultFixture, FaultedSwitchLeavesTheControllerWhereItWas) {
  DriveConfig config;
  config.firmware_on_flash = true;
  config.faults = {FaultRule{"TEPF", 0, FaultEffect::kOsError, 31, 0, 1}};
  ASSERT_TRUE(sim::CreateDrive(folder_.path(), config, nullptr));
  Refusals(folder_.path(), testing::WatchFrom::kFirstCommand);
  std::shared_ptr<Drive> drive = Drive::Open(folder_.path(), nullptr);
  ASSERT_NE(drive, nullptr);

  // The rule has skip 0 and count 1, so this first switch fails with 31 and the module list must
  // be the one from before it. The identical second switch passes, and the list changes.
  EXPECT_EQ(OutcomeCode(testing::Run(*drive, testing::TepfSwitchBlock(2, 1), DataDirection::kIn)),
            31);
  EXPECT_EQ(testing::ListedModules(*drive), (std::vector<std::string>{"INQU", "EXEC", "TEPF"}));
  EXPECT_EQ(OutcomeCode(testing::Run(*drive, testing::TepfSwitchBlock(2, 1), DataDirection::kIn)),
            kPassed);
  EXPECT_EQ(testing::ListedModules(*drive),
            (std::vector<std::string>{"INQU", "NFTL", "P.M.", "TEPF", "NAND"}));
}

TEST(SimFaultRuleTextTest, CanonicalTextsRoundTrip) {
  for (const char* text : {"INQU=error:121", "TEPF:0=error:31,skip:2,count:3", "P.M.=noanswer",
                           "*:254=noanswer,count:1", "NAND:9=corrupt:511,skip:1,count:1"}) {
    FaultRule rule;
    std::string reason;
    ASSERT_TRUE(ParseFaultRule(text, &rule, &reason)) << text << ": " << reason;
    EXPECT_EQ(FormatFaultRule(rule), text);
  }
  FaultRule rule;
  // Numbers may be hexadecimal: 0x1F becomes 31. The skip that was not given stays 0.
  ASSERT_TRUE(ParseFaultRule("NAND:0x10=error:0x1F,count:0x2", &rule, nullptr));
  EXPECT_EQ(rule, (FaultRule{"NAND", 0x10, FaultEffect::kOsError, 31, 0, 2}));
}

TEST(SimFaultRuleTextTest, MalformedTextsAreRefusedWithAReason) {
  for (const char* text :
       {"INQU", "INQU=", "INQU=error:0", "INQU=error:x", "INQU:300=error:121", "INQ=error:121",
        "INQU=explode", "INQU=error:121,skip:", "INQU=error:121,later:2", "IN,Q=noanswer",
        "NAND=corrupt:", "NAND=corrupt:x"}) {
    FaultRule rule;
    std::string reason;
    EXPECT_FALSE(ParseFaultRule(text, &rule, &reason)) << text;
    // The reason has to quote the whole refused text, not just the part that failed.
    EXPECT_NE(reason.find(text), std::string::npos) << text << ": " << reason;
  }
}

}  // namespace
}  // namespace sim
