// Fault rules that match SCSI operations, block ranges and file operations, their effects beside
// errors (CHECK CONDITION, removal, stuck busy), and rules armed while the drive is in use.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "nand_test_support.h"
#include "platform/byte_order.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"
#include "sim/drive_state.h"
#include "sim/station.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;

// What one command met, as text: "pass", "noanswer", "error:N" or "sense:KK/AA/QQ".
std::string Outcome(const Answer& answer) {
  switch (answer.kind) {
    case AnswerKind::kNoAnswer:
      return "noanswer";
    case AnswerKind::kOsError:
      return "error:" + std::to_string(answer.os_error);
    case AnswerKind::kDone:
      break;
  }
  if (answer.scsi_status == 0) return "pass";
  if (answer.sense.size() < 14) return "status without sense";
  char text[32];
  // The low four bits of byte 2 are the sense key, the bits above are flags. Two uppercase hex
  // digits each give the form used in the rules, so 3, 0x0C, 0 reads sense:03/0C/00 and compares
  // directly with the rule's effect.
  std::snprintf(text, sizeof text, "sense:%02X/%02X/%02X", answer.sense[2] & 0x0F, answer.sense[12],
                answer.sense[13]);
  return text;
}

struct Command {
  std::vector<uint8_t> cdb;
  DataDirection direction = DataDirection::kNone;
  size_t bytes = 0;
};

Command Ready() {
  return {{0x00, 0, 0, 0, 0, 0}};
}
// READ(10) and WRITE(10) share one layout, with the block address big-endian in bytes 2 to 5 and
// the block count in 7 and 8. Blocks have 512 bytes, so a count of 0 gives an empty buffer.
Command Transfer10(uint8_t operation, uint32_t lba, uint16_t count) {
  Command command{std::vector<uint8_t>(10, 0),
                  operation == 0x28 ? DataDirection::kIn : DataDirection::kOut, count * 512u};
  command.cdb[0] = operation;
  platform::PutBe32(&command.cdb[2], lba);
  platform::PutBe16(&command.cdb[7], count);
  return command;
}
Command Read10(uint32_t lba, uint16_t count = 1) {
  return Transfer10(0x28, lba, count);
}
Command Write10(uint32_t lba, uint16_t count = 1) {
  return Transfer10(0x2A, lba, count);
}

// Rules go in by the order given, and the drive's fault counters come out in the same order. The
// 4096 sectors leave room for the highest block the tests touch, 207.
DriveConfig BootedDrive(const std::vector<std::string>& rules) {
  DriveConfig config;
  config.initial_state = ControllerState::kBooted;
  config.lba_sectors = 4096;
  for (const std::string& text : rules) {
    FaultRule rule;
    std::string reason;
    EXPECT_TRUE(ParseFaultRule(text, &rule, &reason)) << reason;
    config.faults.push_back(rule);
  }
  return config;
}

class SimFaultEffectTest : public testing::DriveFolderTest {
 protected:
  // The buffer is thrown away with the call, so this suits tests that look only at the outcome.
  // Those that check data call Execute with their own buffer.
  std::string Send(const Command& command) {
    std::vector<uint8_t> data(command.bytes, 0x5A);
    return Outcome(drive_->Execute(command.cdb, command.direction, data));
  }
  FaultRule Rule(const std::string& text) {
    FaultRule rule;
    std::string reason;
    EXPECT_TRUE(ParseFaultRule(text, &rule, &reason)) << reason;
    return rule;
  }
};

struct MatchCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  std::vector<std::string> rules;
  std::vector<std::pair<Command, std::string>> sends;  // in order, with what each meets
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name;
}

class SimFaultMatchTest : public SimFaultEffectTest,
                          public ::testing::WithParamInterface<MatchCase> {};

TEST_P(SimFaultMatchTest, CommandsMeetTheRulesThatMatchThem) {
  const MatchCase& c = GetParam();
  // One drive serves all sends of a case, because skip and count carry over from one command to
  // the next.
  ASSERT_NE(Make(BootedDrive(c.rules)), nullptr);
  for (size_t i = 0; i < c.sends.size(); ++i) {
    EXPECT_EQ(Send(c.sends[i].first), c.sends[i].second) << "send " << i + 1;
  }
}

// A range rule matches when the command touches at least one of its blocks. With read:100-199,
// blocks 90 to 99 and 200 to 207 pass, while 95 to 104 and 199 are met. Only matching commands use
// up skip: with lba:0-15 and skip:2, block 16 does not count, blocks 0 and 1 are skipped, 2 gets
// no answer, and 3 passes because count:1 is spent.
INSTANTIATE_TEST_SUITE_P(
    Matchers, SimFaultMatchTest,
    ::testing::Values(
        MatchCase{"OperationCode",
                  {"op:0x00=sense:02/04/01"},
                  {{Ready(), "sense:02/04/01"}, {Read10(0), "pass"}, {Ready(), "sense:02/04/01"}}},
        MatchCase{"ReadRangeTouchedAtEitherEnd",
                  {"read:100-199=sense:03/11/00"},
                  {{Read10(90, 10), "pass"},
                   {Read10(95, 10), "sense:03/11/00"},
                   {Read10(199), "sense:03/11/00"},
                   {Read10(200, 8), "pass"},
                   {Read10(0, 0), "pass"},
                   {Write10(150), "pass"}}},
        MatchCase{"WriteRangeLeavesReads",
                  {"write:0=sense:03/0C/00"},
                  {{Read10(0), "pass"}, {Write10(0), "sense:03/0C/00"}, {Write10(1), "pass"}}},
        MatchCase{"LbaRangeTakesBothAndCounts",
                  {"lba:8-15=error:31,count:1"},
                  {{Write10(8), "error:31"}, {Read10(8), "pass"}}},
        MatchCase{"SkipCountsMatchesOnly",
                  {"lba:0-15=noanswer,skip:2,count:1"},
                  {{Read10(0), "pass"},
                   {Read10(16), "pass"},
                   {Read10(1), "pass"},
                   {Read10(2), "noanswer"},
                   {Read10(3), "pass"}}},
        MatchCase{"StarTakesStandardCommands",
                  {"*=error:121,count:1"},
                  {{Ready(), "error:121"}, {Ready(), "pass"}}},
        MatchCase{"VendorRuleLeavesStandardCommands",
                  {"NFTL=sense:03/11/00"},
                  {{Ready(), "pass"}, {Read10(0), "pass"}}},
        MatchCase{"FileRuleLeavesCommands", {"file=error:31"}, {{Ready(), "pass"}}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST_F(SimFaultEffectTest, CheckConditionCarriesOutNothing) {
  ASSERT_NE(Make(BootedDrive({"write:5=sense:03/0C/00,count:1"})), nullptr);
  std::vector<uint8_t> data(512, 0xA7);
  const Command write = Write10(5);
  Answer answer = drive_->Execute(write.cdb, write.direction, data);
  EXPECT_EQ(answer.scsi_status, 2);
  ASSERT_EQ(answer.sense.size(), 18u);
  EXPECT_EQ(answer.sense[0], 0x70);  // fixed format, current error
  EXPECT_EQ(Outcome(answer), "sense:03/0C/00");
  // data still holds 0xA7 from the write, so the zeros expected below have to come from the read:
  // block 5 was left as it was made.
  const Command read = Read10(5);
  ASSERT_EQ(Outcome(drive_->Execute(read.cdb, read.direction, data)), "pass");
  EXPECT_EQ(data, std::vector<uint8_t>(512, 0)) << "the refused write reached the blocks";
}

TEST_F(SimFaultEffectTest, CorruptionOfARangeFlipsOneByteOfTheRead) {
  ASSERT_NE(Make(BootedDrive({"read:7=corrupt:3,count:1"})), nullptr);
  std::vector<uint8_t> data(512, 0x11);
  const Command write = Write10(7);
  ASSERT_EQ(Outcome(drive_->Execute(write.cdb, write.direction, data)), "pass");
  const Command read = Read10(7);
  std::vector<uint8_t> expected(512, 0x11);
  // Byte 3 with its bits inverted: 0x11 becomes 0xEE.
  expected[3] = 0xEE;
  ASSERT_EQ(Outcome(drive_->Execute(read.cdb, read.direction, data)), "pass");
  EXPECT_EQ(data, expected);
  // The second read shows that the corruption touched the answer and not the stored block; count:1
  // has been spent by the first.
  ASSERT_EQ(Outcome(drive_->Execute(read.cdb, read.direction, data)), "pass");
  EXPECT_EQ(data, std::vector<uint8_t>(512, 0x11));
}

TEST_F(SimFaultEffectTest, StuckBusyDriveIsNeverReady) {
  DriveConfig config = testing::SmallNandDrive();
  config.faults = {Rule("*=busy")};
  ASSERT_NE(Make(config), nullptr);
  // NAND status: carried out, but the busy byte is set, every time.
  for (int poll = 0; poll < 3; ++poll) {
    std::vector<uint8_t> status(choice::kNandStatusSize, 0xEE);
    const Answer answer = testing::Run(
        *drive_, testing::VendorBlock(testing::kNandIndex, 8, "NAND"), DataDirection::kIn, status);
    ASSERT_EQ(Outcome(answer), "pass");
    EXPECT_EQ(status[choice::kNandStatusBusy], choice::kNandStatusBusyValue);
  }
  // Other vendor commands go through; the module list still answers.
  EXPECT_EQ(testing::ListedModules(*drive_), (std::vector<std::string>{"INQU", "NAND"}));
  // The same rule looks different here. A NAND status is carried out and reports busy in its data,
  // while TEST UNIT READY has no data to carry that and gets CHECK CONDITION with 02/04/01, not
  // ready.
  EXPECT_EQ(Send(Ready()), "sense:02/04/01");
  EXPECT_EQ(Send(Ready()), "sense:02/04/01");
}

TEST_F(SimFaultEffectTest, RemovedDriveFailsEveryHandleAndOpen) {
  // skip:1 lets the first command through, so the drive is seen working first. count:1 limits the
  // rule, not the removal: the read matches no rule and fails as well, because the drive stays
  // gone until ReturnDrive.
  ASSERT_NE(Make(BootedDrive({"op:0x00=removed,skip:1,count:1"})), nullptr);
  EXPECT_TRUE(drive_->PresentsDisk());
  EXPECT_EQ(Send(Ready()), "pass");
  EXPECT_EQ(Send(Ready()), "error:" + std::to_string(kRemovedOsError));
  EXPECT_EQ(Send(Read10(0)), "error:" + std::to_string(kRemovedOsError));
  EXPECT_EQ(Outcome(drive_->FileOperation("read")), "error:" + std::to_string(kRemovedOsError));
  EXPECT_FALSE(drive_->PresentsDisk());
  EXPECT_TRUE(DriveRemoved(drive_path_));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(drive_path_) / kRemovedFileName));
  std::string reason;
  EXPECT_EQ(Drive::Open(drive_path_, &reason), nullptr);
  EXPECT_EQ(reason, "the simulated drive at " + drive_path_ + " has left its port");

  // Another process (a fresh load) finds it gone as well.
  std::shared_ptr<Drive> held = std::move(drive_);
  // drive_ is null after the move, so this reset gives up the handle the test still held before
  // the next Open.
  held.reset();
  EXPECT_EQ(Drive::Open(drive_path_, nullptr), nullptr);

  ASSERT_TRUE(ReturnDrive(drive_path_, &reason)) << reason;
  EXPECT_FALSE(DriveRemoved(drive_path_));
  drive_ = Drive::Open(drive_path_, &reason);
  ASSERT_NE(drive_, nullptr) << reason;
  EXPECT_EQ(Send(Ready()), "pass");
  EXPECT_TRUE(drive_->PresentsDisk());
}

TEST_F(SimFaultEffectTest, ReturningTheDriveInUseLetsItsHandlesWorkAgain) {
  ASSERT_NE(Make(BootedDrive({"op:0x00=removed,count:1"})), nullptr);
  EXPECT_EQ(Send(Ready()), "error:" + std::to_string(kRemovedOsError));
  std::string reason;
  ASSERT_TRUE(ReturnDrive(drive_path_, &reason)) << reason;
  // This is the handle from before the removal, with no Open in between. The rule still stands but
  // its count is spent; otherwise this command would remove the drive again.
  EXPECT_EQ(Send(Ready()), "pass");
}

TEST_F(SimFaultEffectTest, FileOperationsMeetFileRules) {
  ASSERT_NE(Make(BootedDrive({"file:copy=error:31,skip:1,count:1", "file=sense:03/11/00,skip:4"})),
            nullptr);
  // Both rules count an operation even when the first of them answers it. The first rule sees two
  // copies, skips one and fires on the other. The second sees all six operations, skips four and
  // fires on list and open. Hence the counters {2, 1} and {6, 2}, matches before firings.
  std::vector<std::string> outcomes;
  for (const char* operation : {"copy", "read", "copy", "stat", "list", "open"}) {
    outcomes.push_back(Outcome(drive_->FileOperation(operation)));
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"pass", "pass", "error:31", "pass",
                                                "sense:03/11/00", "sense:03/11/00"}));
  EXPECT_EQ(Persisted().faults, (std::vector<FaultCounter>{{2, 1}, {6, 2}}));
}

TEST_F(SimFaultEffectTest, RemovalLeavesThePortOfTheStationThatListsTheDrive) {
  const std::string station = folder_.File("station");
  StationLayout layout;
  layout.hubs = 1;
  layout.ports = 2;
  layout.drives = 2;
  DriveConfig booted = BootedDrive({"op:0x00=removed,count:1"});
  layout.drive_configs = {booted};
  std::string reason;
  ASSERT_TRUE(CreateStationLayout(station, layout, &reason)) << reason;
  Station before;
  ASSERT_TRUE(LoadStation(station, &before, &reason)) << reason;
  const std::string folder = StationDriveFolder(station, before.drives.at(1));
  Refusals(folder, testing::WatchFrom::kFirstCommand);
  drive_ = Drive::Open(folder, &reason);
  ASSERT_NE(drive_, nullptr) << reason;
  EXPECT_EQ(Send(Ready()), "error:" + std::to_string(kRemovedOsError));

  // before is a snapshot from when it was loaded, so the station has to be read again to see the
  // drive unplugged.
  Station after;
  ASSERT_TRUE(LoadStation(station, &after, &reason)) << reason;
  EXPECT_TRUE(after.drives.at(0).plugged);
  EXPECT_FALSE(after.drives.at(1).plugged);

  // Plugging it again brings the same drive back.
  const StationDrive& entry = after.drives.at(1);
  ASSERT_TRUE(PlugDrive(station, entry.hub, entry.port, &reason)) << reason;
  EXPECT_FALSE(DriveRemoved(folder));
  EXPECT_EQ(Send(Ready()), "pass");
}

TEST_F(SimFaultEffectTest, ArmedRuleTakesTheNextCommandAndKeepsOtherCounters) {
  ASSERT_NE(Make(BootedDrive({"read:0-9=error:121,skip:1"})), nullptr);
  // This read spends the skip; TEST UNIT READY does not match the read rule and leaves its counter
  // alone.
  EXPECT_EQ(Send(Read10(0)), "pass");
  EXPECT_EQ(Send(Ready()), "pass");
  std::string reason;
  ASSERT_TRUE(AddFaultRule(drive_path_, Rule("op:0x00=sense:02/04/01,count:1"), &reason)) << reason;
  EXPECT_EQ(Send(Ready()), "sense:02/04/01");
  EXPECT_EQ(Send(Ready()), "pass");
  EXPECT_EQ(Send(Read10(1)), "error:121");  // the first rule's skip was spent before the change
  // Matches go on counting after a rule's count is spent. The read rule matched blocks 0 and 1 and
  // fired once; the armed rule matched two TEST UNIT READY commands and fired on the first.
  EXPECT_EQ(Persisted().faults, (std::vector<FaultCounter>{{2, 1}, {2, 1}}));
  DriveConfig config;
  ASSERT_TRUE(LoadDriveConfig(drive_path_, &config, &reason)) << reason;
  ASSERT_EQ(config.faults.size(), 2u);
  EXPECT_EQ(FormatFaultRule(config.faults[1]), "op:0x00=sense:02/04/01,count:1");

  ASSERT_TRUE(ClearFaultRules(drive_path_, &reason)) << reason;
  EXPECT_EQ(Send(Read10(1)), "pass");
  EXPECT_TRUE(Persisted().faults.empty());
}

TEST_F(SimFaultEffectTest, ClearedRulesLeaveNoCountersToTheNextOnesOfAClosedDrive) {
  ASSERT_NE(Make(BootedDrive({"op:0x00=error:31,skip:5"})), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(Ready()), "pass");
  drive_.reset();
  std::string reason;
  ASSERT_TRUE(ClearFaultRules(drive_path_, &reason)) << reason;
  // Had the three matches from before stayed, skip:1 would already be used up and the first
  // command after the reopen would fail.
  ASSERT_TRUE(AddFaultRule(drive_path_, Rule("op:0x00=error:31,skip:1,count:1"), &reason));
  Reopen();
  EXPECT_EQ(Send(Ready()), "pass");
  EXPECT_EQ(Send(Ready()), "error:31");
}

// A test arms rules from its own thread while another thread keeps the drive busy: each rule
// lands between two commands and fires once, and the drive's counters and drive.ini stay whole.
TEST_F(SimFaultEffectTest, RulesArmedWhileAnotherThreadSendsCommands) {
  ASSERT_NE(Make(BootedDrive({})), nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> faulted{0};
  // Runs on both threads, hence the atomic. An outcome other than pass or error:31 gives false and
  // fails the caller's EXPECT.
  auto count = [&](const std::string& outcome) {
    if (outcome == "error:31") faulted.fetch_add(1);
    return outcome == "pass" || outcome == "error:31";
  };
  std::thread sender([&] {
    while (!stop.load()) EXPECT_TRUE(count(Send(Ready())));
  });
  constexpr int kRules = 8;
  std::string reason;
  for (int i = 0; i < kRules; ++i) {
    ASSERT_TRUE(AddFaultRule(drive_path_, Rule("op:0x00=error:31,count:1"), &reason)) << reason;
  }
  stop = true;
  sender.join();
  // The rules the sender did not meet fire one a command.
  for (int i = 0; i < kRules + 1; ++i) EXPECT_TRUE(count(Send(Ready())));
  EXPECT_EQ(faulted.load(), kRules);
  DriveConfig config;
  ASSERT_TRUE(LoadDriveConfig(drive_path_, &config, &reason)) << reason;
  EXPECT_EQ(config.faults.size(), size_t{kRules});
  const DriveState state = Persisted();
  ASSERT_EQ(state.faults.size(), size_t{kRules});
  // Only fired is compared, because the number of matches depends on how many commands the sender
  // got through.
  for (const FaultCounter& counter : state.faults) EXPECT_EQ(counter.fired, 1u);
}

TEST(SimFaultRuleTextTest, NewTargetsAndEffectsRoundTrip) {
  // The comparison is exact, so each text has to be in the form FormatFaultRule writes, with a
  // single block given as 5-5.
  for (const char* text :
       {"op:0x28=sense:03/11/00", "lba:0-63=error:121,count:1", "read:2048-4095=corrupt:7",
        "write:5-5=sense:03/0C/00,skip:2", "file=removed", "file:copy=noanswer,count:1", "*=busy",
        "NAND:8=busy,skip:3", "op:0x00=sense:02/04/01"}) {
    FaultRule rule;
    std::string reason;
    ASSERT_TRUE(ParseFaultRule(text, &rule, &reason)) << text << ": " << reason;
    EXPECT_EQ(FormatFaultRule(rule), text);
  }
  FaultRule rule;
  // Numbers may be hexadecimal, so 0x10 is block 16, and one block becomes both ends of the range.
  // The reason may be null, as here.
  ASSERT_TRUE(ParseFaultRule("read:0x10=sense:03/11/00", &rule, nullptr));
  EXPECT_EQ(rule.target, FaultTarget::kBlocks);
  EXPECT_EQ(rule.access, BlockAccess::kRead);
  EXPECT_EQ(rule.first_lba, 16u);
  EXPECT_EQ(rule.last_lba, 16u);
  EXPECT_EQ(rule.sense, (std::array<uint8_t, 3>{0x03, 0x11, 0x00}));
}

TEST(SimFaultRuleTextTest, RefusalsNameTheRuleAndTheCause) {
  // Each cause is the exact text behind the prefix that names the rule. The pairs separate near
  // misses: 9-x is not a range at all, while 9-8 reads as one but ends before it starts, and
  // op:256 is one past the largest operation code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"op=error:31", "op needs an operation code from 0 to 255, e.g. op:0x28"},
      {"op:256=error:31", "op needs an operation code from 0 to 255, e.g. op:0x28"},
      {"lba=error:31", "lba needs a block range, e.g. lba:0-63"},
      {"read:9-x=error:31", "a block range is FIRST-LAST or one block, e.g. lba:2048-4095"},
      {"write:9-8=error:31", "the block range ends before it starts"},
      {"file:erase=error:31",
       "file operation \"erase\" is none of open, list, mkdir, copy, stat, attr, read, free"},
      {"file=corrupt:3", "a file operation has no data to corrupt"},
      {"op:0x28:1=error:31", "op needs an operation code from 0 to 255, e.g. op:0x28"},
      {"INQU=sense:3/11/00", "sense needs key, ASC and ASCQ as hex pairs, e.g. sense:03/11/00"},
      {"INQU=sense:03-11-00", "sense needs key, ASC and ASCQ as hex pairs, e.g. sense:03/11/00"},
      {"INQU=sense:03/1G/00", "sense needs key, ASC and ASCQ as hex pairs, e.g. sense:03/11/00"},
      {"INQU=gone",
       "effect must be error:CODE, noanswer, corrupt:BYTE, sense:K/A/Q, removed or busy, not "
       "\"gone\""},
      {"INQU", "expected TARGET=EFFECT, e.g. INQU=error:121 or read:0-63=sense:03/11/00"},
  };
  for (const auto& [text, cause] : cases) {
    FaultRule rule;
    std::string reason;
    EXPECT_FALSE(ParseFaultRule(text, &rule, &reason)) << text;
    EXPECT_EQ(reason, "fault rule \"" + text + "\": " + cause);
  }
}

TEST_F(SimFaultEffectTest, DriveIniKeepsEveryKindOfRule) {
  const std::vector<std::string> texts = {"op:0x2A=sense:03/0C/00,count:2", "read:1-2=removed",
                                          "file:read=busy,skip:1", "INQU:0=noanswer"};
  DriveConfig config = BootedDrive(texts);
  std::string reason;
  ASSERT_TRUE(sim::CreateDrive(drive_path_, config, &reason)) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(drive_path_, &loaded, &reason)) << reason;
  EXPECT_EQ(loaded.faults, config.faults);
  // Comparing the loaded rules shows only that writing and reading agree. The searches in the text
  // pin the keys themselves, tag for the target and effect for what it does.
  const std::string ini = testing::ReadFile(drive_path_ + "/drive.ini");
  EXPECT_NE(ini.find("tag = read:1-2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("effect = sense:03/0C/00"), std::string::npos) << ini;
}

}  // namespace
}  // namespace sim
