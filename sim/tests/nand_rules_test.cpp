// The flash array's own rules and what it counts: refused programs, wear-out, busy polls with
// progress, modelled time, counters shared between handles and processes, pattern pages, and
// the refusal rule of flow tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nand_array.h"
#include "nand_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::kEraseFailure;
using testing::kGood;
using testing::kProgramFailure;
using testing::kProgramRefused;
using testing::kUncorrectable;
using testing::Pattern;
using testing::Target;

class NandRulesTest : public testing::NandDriveTest {
 protected:
  // Polls the status; {busy, units still to do}.
  std::pair<bool, uint16_t> Poll() {
    std::vector<uint8_t> status = Status();
    return {status[0] != 0, platform::GetBe16(&status[2])};
  }
};

// Each program that breaks a rule of the flash is refused, leaves the cells alone, and is
// counted by the array, in the status, in the refusal log and in the trace.
struct ViolationCase {
  const char* name;
  // Programs that set the stage, each must pass: {block, page, sector}.
  std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> before;
  uint16_t block;
  uint16_t page;
  uint8_t sector;
  const char* why;  // in the trace line
};

class NandViolationTest : public NandRulesTest,
                          public ::testing::WithParamInterface<ViolationCase> {};

TEST_P(NandViolationTest, IsRefusedCountedAndTraced) {
  config_.trace = true;
  config_.nand.factory_bad_blocks = {{0, 0, 7}};
  Open();
  const ViolationCase& c = GetParam();
  for (auto [block, page, sector] : c.before) {
    ASSERT_EQ(testing::SenseOf(Write(block, page, Pattern(512, 1), sector)), kGood);
  }
  const NandTotals before = Counters().nand;
  auto [answer, cells] = Read(c.block, c.page);
  EXPECT_EQ(testing::SenseOf(Write(c.block, c.page, Pattern(512, 2), c.sector)), kProgramRefused);
  Refused().Expect("NAND/10", 1);
  EXPECT_EQ(Read(c.block, c.page).second, cells);
  const NandTotals after = Counters().nand;
  EXPECT_EQ(after.refusals, before.refusals + 1);
  EXPECT_EQ(after.programs, before.programs);  // the cells never saw it
  EXPECT_EQ(platform::GetBe16(&Status()[8]), 1);
  EXPECT_EQ(Counters().refused_commands, (std::map<std::string, uint64_t>{{"NAND/10", 1}}));
  const std::string trace = testing::ReadFile(folder_.File("trace.log"));
  EXPECT_NE(trace.find("sense 03/0C/80 refused: program of page 0/0/" + std::to_string(c.block) +
                       "/" + std::to_string(c.page) + ": " + c.why),
            std::string::npos)
      << trace;
}

INSTANTIATE_TEST_SUITE_P(
    SimNand, NandViolationTest,
    ::testing::Values(
        ViolationCase{"ProgramBeforeErase", {{4, 1, 0}}, 4, 1, 0, "sector 0 not erased"},
        ViolationCase{"ProgramBelowTheHighestPage", {{4, 2, 0}}, 4, 1, 0, "below page 2"},
        ViolationCase{"ProgramOfABadBlock", {}, 7, 0, 0, "the block is marked bad"}),
    [](const auto& info) { return std::string(info.param.name); });

// The array checks addresses itself, whoever calls it.
TEST_F(NandRulesTest, TheArrayRefusesAddressesOutsideItself) {
  std::string reason;
  std::unique_ptr<NandArray> array =
      NandArray::Open(folder_.path(), config_.flash, config_.nand, &reason);
  ASSERT_NE(array, nullptr) << reason;
  std::vector<uint8_t> page(512);
  std::vector<uint32_t> failed;
  const NandOutcome outcomes[] = {
      array->Erase({0, 0, 16}),
      array->Erase({2, 0, 0}),
      array->Program({{0, 2, 0}, 0}, 0, page),
      array->Program({{0, 0, 0}, 4}, 0, page),
      array->Program({{0, 0, 0}, 0}, 5 * 512, page),  // past the page's sectors
      array->Program({{0, 0, 0}, 0}, 100, page),      // not on a sector
      array->Program({{0, 0, 0}, 0}, 0, {}),          // nothing to program
      array->Read({{0, 0, 0}, 9}, 0, true, page, &failed),
      array->ProgramPattern({{1, 1, 99}, 0}, {0, 0}),
  };
  for (NandOutcome outcome : outcomes) EXPECT_EQ(outcome, NandOutcome::kRefused);
  EXPECT_EQ(array->refusal(), NandRefusal::kOutOfRange);
  EXPECT_EQ(Counters().nand.refusals, std::size(outcomes));
  EXPECT_EQ(Counters().nand.erases + Counters().nand.programs + Counters().nand.reads, 0u);
}

TEST_F(NandRulesTest, AWornOutBlockFailsFromItsNthEraseAndProgramOn) {
  config_.nand.erase_wear_out = {{{0, 0, 5}, 3}};
  config_.nand.program_wear_out = {{{0, 1, 6}, 2}};
  Open();
  EXPECT_EQ(testing::SenseOf(Erase(5)), kGood);
  EXPECT_EQ(testing::SenseOf(Erase(5)), kGood);
  EXPECT_EQ(testing::SenseOf(Erase(5)), kEraseFailure);
  EXPECT_EQ(Status()[1], 1);
  EXPECT_EQ(testing::SenseOf(Erase(5)), kEraseFailure);
  EXPECT_EQ(testing::SenseOf(Erase(5, Target(1, 0))), kGood);  // the same block of another chip

  const uint8_t chip = Target(0, 1);
  EXPECT_EQ(testing::SenseOf(Write(6, 0, Pattern(512, 1), 0, chip)), kGood);
  EXPECT_EQ(testing::SenseOf(Write(6, 1, Pattern(512, 1), 0, chip)), kProgramFailure);
  // The count goes on across an erase and a reopen: the block stays worn out.
  EXPECT_EQ(testing::SenseOf(Erase(6, chip)), kGood);
  Reopen();
  EXPECT_EQ(testing::SenseOf(Write(6, 0, Pattern(512, 1), 0, chip)), kProgramFailure);
  EXPECT_EQ(testing::SenseOf(Erase(5)), kEraseFailure);

  const DriveCounters counters = Counters();
  EXPECT_EQ(counters.Block({0, 0, 5}), (BlockCounters{5, 0}));
  EXPECT_EQ(counters.Block({0, 1, 6}), (BlockCounters{1, 3}));
  EXPECT_EQ(counters.nand.erase_failures, 3u);
  EXPECT_EQ(counters.nand.program_failures, 2u);
  EXPECT_EQ(counters.nand.refusals, 0u);  // failures are no refusals
}

TEST_F(NandRulesTest, EraseOfTheWholeArrayIsBusyForNPollsWithAdvancingProgress) {
  config_.nand.busy_polls = 4;
  config_.nand.factory_bad_blocks = {{1, 0, 3}};
  Open();
  ASSERT_EQ(testing::SenseOf(Write(2, 0, Pattern(512, 1))), kGood);
  EXPECT_EQ(Poll(), (std::pair<bool, uint16_t>{false, 0}));
  for (int pass = 0; pass < 2; ++pass) {
    const DriveCounters before = Counters();
    ASSERT_EQ(
        testing::SenseOf(testing::Run(*drive_, testing::EraseBlock(8, 0, 0), DataDirection::kNone)),
        kGood);
    // 64 blocks: 64, 48, 32, 16 still to do, then ready.
    std::vector<std::pair<bool, uint16_t>> polls;
    for (int i = 0; i < 5; ++i) polls.push_back(Poll());
    EXPECT_EQ(polls, (std::vector<std::pair<bool, uint16_t>>{
                         {true, 64}, {true, 48}, {true, 32}, {true, 16}, {false, 0}}));
    // Each good block erased once in the pass, the bad one not at all.
    const DriveCounters after = Counters();
    ASSERT_EQ(after.blocks.size(), 64u);
    for (size_t i = 0; i < after.blocks.size(); ++i) {
      const bool bad = i == (1 * 2 + 0) * 16 + 3;
      EXPECT_EQ(after.blocks[i].erases - before.blocks[i].erases, bad ? 0u : 1u) << i;
    }
    EXPECT_EQ(after.nand.erases - before.nand.erases, 63u);
  }
  EXPECT_EQ(Read(2, 0, 1).second, std::vector<uint8_t>(512, 0xFF));
}

TEST_F(NandRulesTest, ResetIsALongOperationWithoutUnits) {
  config_.nand.busy_polls = 2;
  Open();
  ASSERT_EQ(testing::SenseOf(Erase(3)), kGood);
  testing::Block reset = testing::VendorBlock(testing::kNandIndex, 7, "NAND", {{9, 41}});
  ASSERT_EQ(testing::SenseOf(testing::Run(*drive_, reset, DataDirection::kNone)), kGood);
  EXPECT_EQ(Poll(), (std::pair<bool, uint16_t>{true, 0}));
  EXPECT_EQ(Poll(), (std::pair<bool, uint16_t>{true, 0}));
  EXPECT_EQ(Poll(), (std::pair<bool, uint16_t>{false, 0}));
}

TEST_F(NandRulesTest, ModelledTimeFollowsTheTimingTable) {
  config_.nand.timing = NandTiming{10, 100, 1000, 1'000'000};
  Open();
  ASSERT_EQ(testing::SenseOf(Erase(1)), kGood);
  ASSERT_EQ(testing::SenseOf(Write(1, 0, Pattern(512, 1))), kGood);
  ASSERT_EQ(testing::SenseOf(Read(1, 0).first), kGood);
  // erase 1000 us; program 100 us + 512 bytes at 1 MB/s; read 10 us + 2560 bytes.
  const NandTotals totals = Counters().nand;
  EXPECT_EQ(totals.modelled_ns, (1000 + 100 + 512 + 10 + 2560) * 1000u);
  EXPECT_EQ(totals.bus_bytes, 512u + 2560u);
  EXPECT_EQ(FormatModelledTime(totals.modelled_ns), "0.004182 s");
}

// The counters live in the drive folder: a second handle and another process see and add to
// the same numbers.
TEST_F(NandRulesTest, CountersAreSharedByHandlesAndProcesses) {
  Open();
  ASSERT_EQ(testing::SenseOf(Erase(1)), kGood);
  std::shared_ptr<Drive> second = Drive::Open(folder_.path(), nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(testing::SenseOf(
                testing::Run(*second, testing::EraseBlock(0x80, 1, 0), DataDirection::kNone)),
            kGood);
  EXPECT_EQ(Counters().Block({0, 0, 1}).erases, 2u);
  second.reset();
  drive_.reset();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process of its own opens the folder afresh and erases the block once more.
    std::shared_ptr<Drive> own = Drive::Open(folder_.path(), nullptr);
    const bool good =
        own != nullptr && testing::SenseOf(testing::Run(*own, testing::EraseBlock(0x80, 1, 0),
                                                        DataDirection::kNone)) == kGood;
    ::_exit(good ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Counters().Block({0, 0, 1}).erases, 3u);
  EXPECT_EQ(Counters().nand.erases, 3u);
  // This process goes on counting from there.
  Open();
  ASSERT_EQ(testing::SenseOf(Erase(1)), kGood);
  EXPECT_EQ(Counters().Block({0, 0, 1}).erases, 4u);
}

// A page programmed from a pattern reads back as the pattern from its offset, with the page's
// bit errors, exactly as the same bytes written as data do.
TEST_F(NandRulesTest, PatternPagesReadBackAsThePatternWithTheirBitErrors) {
  config_.nand.codeword_size = 512;
  config_.nand.ecc_bits = 8;
  config_.nand.bit_errors = {{{{0, 0, 2}, 0}, 1, 5},
                             {{{0, 0, 2}, 1}, 1, 5},
                             {{{0, 0, 2}, 0}, 3, 9},
                             {{{0, 0, 2}, 1}, 3, 9}};
  std::string reason;
  std::unique_ptr<NandArray> array =
      NandArray::Open(folder_.path(), config_.flash, config_.nand, &reason);
  ASSERT_NE(array, nullptr) << reason;
  const std::vector<uint8_t> pattern = Pattern(1000, 3);
  uint32_t number = 99;
  ASSERT_TRUE(array->DefinePattern(pattern, &number));
  uint32_t again = 99;
  ASSERT_TRUE(array->DefinePattern(pattern, &again));
  EXPECT_EQ(again, number);  // the same bytes are kept once

  std::vector<uint8_t> bytes(testing::kRawPage);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern[(777 + i) % pattern.size()];
  ASSERT_EQ(array->ProgramPattern({{0, 0, 2}, 0}, {number, 777}), NandOutcome::kDone);
  ASSERT_EQ(array->Program({{0, 0, 2}, 1}, 0, bytes), NandOutcome::kDone);

  std::vector<uint8_t> from_recipe(testing::kPageTransfer), from_bytes(testing::kPageTransfer);
  std::vector<uint32_t> failed;
  ASSERT_EQ(array->Read({{0, 0, 2}, 0}, 0, true, from_recipe, &failed), NandOutcome::kDone);
  ASSERT_EQ(array->Read({{0, 0, 2}, 1}, 0, true, from_bytes, &failed), NandOutcome::kDone);
  EXPECT_EQ(from_recipe, from_bytes);
  EXPECT_NE(std::vector<uint8_t>(from_recipe.begin(), from_recipe.begin() + testing::kRawPage),
            bytes);  // the bit errors show in a raw read
  // Through the ECC: code word 1 corrected, code word 3 beyond it.
  ASSERT_EQ(array->Read({{0, 0, 2}, 0}, 512, false, std::span(from_recipe).first(512), &failed),
            NandOutcome::kDone);
  EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.begin() + 1024, from_recipe.begin()));
  EXPECT_EQ(array->Read({{0, 0, 2}, 0}, 0, false, from_recipe, &failed),
            NandOutcome::kUncorrectable);
  EXPECT_EQ(failed, std::vector<uint32_t>{3});

  // The recipe page keeps the rules of any page, and goes with an erase.
  EXPECT_EQ(array->Program({{0, 0, 2}, 0}, 0, std::span(bytes).first(512)), NandOutcome::kRefused);
  EXPECT_EQ(array->ProgramPattern({{0, 0, 2}, 1}, {number, 0}), NandOutcome::kRefused);
  ASSERT_EQ(array->Erase({0, 0, 2}), NandOutcome::kDone);
  ASSERT_EQ(array->Read({{0, 0, 2}, 0}, 0, false, std::span(from_recipe).first(512), &failed),
            NandOutcome::kDone);
  EXPECT_EQ(std::vector<uint8_t>(from_recipe.begin(), from_recipe.begin() + 512),
            std::vector<uint8_t>(512, 0xFF));
  // A pattern never kept is no page.
  EXPECT_EQ(array->ProgramPattern({{0, 0, 2}, 0}, {number + 1, 0}), NandOutcome::kStorageFault);
  // Another array on the folder (another open of the drive) reads the recipe the same way.
  ASSERT_EQ(array->ProgramPattern({{0, 0, 3}, 0}, {number, 5}), NandOutcome::kDone);
  array.reset();
  std::unique_ptr<NandArray> reopened =
      NandArray::Open(folder_.path(), config_.flash, config_.nand, &reason);
  ASSERT_NE(reopened, nullptr) << reason;
  ASSERT_EQ(reopened->Read({{0, 0, 3}, 0}, 0, true, std::span(from_recipe).first(512), &failed),
            NandOutcome::kDone);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(from_recipe[i], pattern[(5 + i) % 1000]) << i;
}

}  // namespace
}  // namespace sim
