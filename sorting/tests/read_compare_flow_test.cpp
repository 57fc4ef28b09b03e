// The read compare of every unit against a simulated drive: the drive compares what the run
// wrote, the sorting log library analyses the results, and the engine keeps each unit's record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drive_totals.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "platform/named_semaphore.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/scripted_thread_activity.h"
#include "readcompare/analysis_state.h"
#include "readcompare/read_compare.h"
#include "readcompare/record_capacity.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"
#include "vor_api.h"

namespace sorting {
namespace {

using testing::RecordingHost;

constexpr uint8_t kSortModuleIndex = 1;
// The analysis keeps no block of fewer than 16 good pages, and no plane group of 32 blocks or
// fewer.
constexpr uint32_t kPages = 64;
constexpr uint16_t kBlocks = 256;

// The library's read compare with a table writer that keeps what it is given; each unit counts
// its record's capacity so that the run can finish without the real writer.
class KeepingPhases final : public LaterPhases {
 public:
  explicit KeepingPhases(CSortingEngine& engine) : engine_(engine) {}
  const char* name() const override { return "read compare, tables kept"; }
  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override {
    const uint32_t error = ReadCompareUnit(engine_, request, unit, capacity);
    if (error == SORTING_ERROR_NONE && unit->built()) {
      *capacity += SummedGroups(unit->page());
    }
    return error;
  }
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>* units) override {
    kept = *units;
    return SORTING_ERROR_NONE;
  }
  std::vector<UnitTable> kept;

 private:
  CSortingEngine& engine_;
};

class ReadCompareFlowTest : public sim::testing::FlowTest {
 protected:
  ReadCompareFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    host_.selector = kSortModuleIndex;
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  // One channel of `banks` chip enables, one die of `blocks` blocks each.
  void Open(uint32_t banks, uint32_t blocks, bool keep = true) {
    config_.flash = sim::FlashGeometry{1, banks, 1, 2, blocks, kPages, 8192, 1024};
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
    engine_->SetAnalysisLock(lock_folder_, kLockTimeoutMs);
    if (keep) {
      auto phases = std::make_unique<KeepingPhases>(*engine_);
      phases_ = phases.get();
      engine_->SetLaterPhases(std::move(phases));
    }
  }

  static SortingSettings Settings(uint8_t banks, uint16_t blocks) {
    SortingSettings s = testing::SmallDriveSettings(SORTING_LEVEL_NORMAL);
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = blocks;
    s.spareSize = 1024;
    s.channels = 1;
    s.banks = banks;
    s.sortingMode = SORTING_MODE_BLOCK;  // page mode needs the page-disturbance pretest
    return s;
  }

  sim::NandTotals Totals() { return DriveNandTotals(folder_); }

  static std::string MadeFolder(std::string path) {
    std::filesystem::create_directories(path);
    return path;
  }

  static std::set<uint32_t> MarkedBlocks(const UnitTable& unit, uint32_t blocks) {
    std::set<uint32_t> marked;
    for (uint32_t b = 0; b < blocks; ++b) {
      if (idbt::BlockMarked(unit.page(), b)) marked.insert(b);
    }
    return marked;
  }

  static constexpr uint64_t kLockTimeoutMs = 10 * 60 * 1000;
  platform::testing::InstalledFakeClock clock_;
  std::string lock_folder_ = MadeFolder(NewFolder());
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  RecordingHost host_;
  std::unique_ptr<CSortingEngine> engine_;
  KeepingPhases* phases_ = nullptr;
};

TEST_F(ReadCompareFlowTest, EveryUnitKeepsARecordMarkingTheBlocksTheDriveFailed) {
  config_.nand.factory_bad_blocks = {{0, 0, 5}, {0, 1, 40}};
  config_.nand.program_failures = {{{0, 1, 17}, 3}};
  Open(2, kBlocks);
  const SortingSettings settings = Settings(2, kBlocks);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(phases_->kept.size(), 2u);
  const std::set<uint32_t> expected[2] = {{5}, {17, 40}};
  for (size_t u = 0; u < 2; ++u) {
    const UnitTable& unit = phases_->kept[u];
    ASSERT_TRUE(unit.built()) << u;
    EXPECT_EQ(unit.record.size(), VOR_RESULT_RECORD_BYTES(kBlocks, kPages)) << u;
    const uint8_t* page = unit.page();
    EXPECT_EQ(platform::GetBe16(page + idbt::kTotalBlocks), kBlocks) << u;
    const std::set<uint32_t> marked = MarkedBlocks(unit, kBlocks);
    for (uint32_t block : expected[u]) EXPECT_TRUE(marked.count(block)) << u << ": " << block;
    EXPECT_EQ(
        platform::GetBe16(page + idbt::kGoodBlocks) + platform::GetBe16(page + idbt::kBadBlocks),
        kBlocks)
        << u;
    EXPECT_EQ(platform::GetBe16(page + idbt::kBadBlocks), marked.size()) << u;
  }
  EXPECT_EQ(host_.reported_result.unitSet, 0x3u);
  ASSERT_EQ(host_.idbt_reports.size(), 2u);
  EXPECT_EQ(host_.idbt_reports[1].result.badBlocks, MarkedBlocks(phases_->kept[1], kBlocks).size());
}

// The controller keeps what the bad-column mode was sent. After leaving it the run sends its
// own parameters, pattern, block map and page map again, before anything else.
TEST_F(ReadCompareFlowTest, AfterTheBadColumnSortingTheRunsOwnSettingsGoAgain) {
  config_.trace = true;
  config_.nand.factory_bad_blocks = {{0, 0, 5}};
  Open(1, kBlocks);
  SortingSettings settings = Settings(1, kBlocks);
  settings.sortingBadColumn = 1;
  settings.sortingMode = SORTING_MODE_PAGE;  // the pretest sorts its test blocks first
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(phases_->kept.size(), 1u);
  EXPECT_EQ(MarkedBlocks(phases_->kept[0], kBlocks), std::set<uint32_t>{5});

  // Each trace line: number, direction, length, the 16 block bytes, the answer.
  std::ifstream trace(std::filesystem::path(folder_) / "trace.log");
  std::vector<std::vector<std::string>> blocks;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    std::vector<std::string> block(19);
    for (std::string& word : block) words >> word;
    blocks.emplace_back(block.begin() + 3, block.end());
  }
  const auto leave = std::find_if(blocks.begin(), blocks.end(), [](const auto& b) {
    return b[2] == "0E" && b[6] == "10";  // bad-column operation, flag byte: leave the mode
  });
  ASSERT_NE(leave, blocks.end());
  ASSERT_GE(blocks.end() - leave, 6);
  std::vector<std::string> after;  // function code, and the table kind of Set Table
  for (auto b = leave + 1; b != leave + 6; ++b) {
    after.push_back((*b)[2] == "0D" ? "0D/" + (*b)[11] : (*b)[2]);
  }
  EXPECT_THAT(after, ::testing::ElementsAre("03", "01", "04", "0D/00", "0D/01"));
}

// Erase phase, then each half erased after its compare: every block twice.
TEST_F(ReadCompareFlowTest, HalvesAreErasedAfterTheirCompare) {
  Open(1, kBlocks);
  const SortingSettings settings = Settings(1, kBlocks);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, 2u * kBlocks);
  EXPECT_EQ(totals.programs, kBlocks * kPages);
}

// Each half's erase reports its progress as the sorting erase does, without the erase's start
// report: from the half's first block, over the half's blocks. The drive stays busy for two polls
// and tells how far it got.
TEST_F(ReadCompareFlowTest, HalfErasesReportTheirProgressFromTheHalfsFirstBlock) {
  config_.nand.busy_polls = 2;
  Open(1, kBlocks);
  const SortingSettings settings = Settings(1, kBlocks);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  std::vector<std::string> order;  // erase, read compare and compare-done reports, runs folded
  for (const std::string& s : host_.sequence) {
    if ((s == "S2" || s == "S4" || s == "S6") && (order.empty() || order.back() != s)) {
      order.push_back(s);
    }
  }
  EXPECT_THAT(order, ::testing::ElementsAre("S2", "S4", "S2", "S4", "S2", "S6", "S4"));
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  for (const SortingStatusRecord& r : host_.erase_reports) progress.emplace_back(r.word0, r.word1);
  constexpr uint32_t kAll = kBlocks;
  constexpr uint32_t kHalf = kBlocks / 2;
  EXPECT_THAT(
      progress,
      ::testing::ElementsAre(
          // the sorting erase: its start report, then its polls
          std::pair{0u, 0u}, std::pair{0u, kAll}, std::pair{0u, kAll}, std::pair{128u, kAll},
          // the first half: blocks 0-127
          std::pair{0u, kHalf}, std::pair{0u, kHalf}, std::pair{64u, kHalf},
          // the second half: blocks 128-255
          std::pair{128u, kHalf}, std::pair{128u, kHalf}, std::pair{192u, kHalf}));
}

// A host that answers a half erase's progress with 0 ends the run there with error 2.
TEST_F(ReadCompareFlowTest, RefusedHalfEraseProgressEndsTheRun) {
  Open(1, kBlocks);
  host_.refused_status_after_compare = {SORTING_STATUS_ERASE};
  const SortingSettings settings = Settings(1, kBlocks);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_STATUS_FUNCTION);
  EXPECT_EQ(host_.sequence.back(), "S2");
  EXPECT_EQ(std::count(host_.sequence.begin(), host_.sequence.end(), "S6"), 0);
  EXPECT_EQ(Totals().erases, kBlocks + kBlocks / 2);  // the phase, then the first half only
}

// A unit whose record keeps 32 good blocks or fewer leaves the unit set; the table stays in the
// unit list, and the unit is reported with its bad blocks.
TEST_F(ReadCompareFlowTest, AUnitOf32GoodBlocksOrFewerLeavesTheUnitSet) {
  for (uint32_t b = 0; b < kBlocks - 20; ++b) {
    config_.nand.factory_bad_blocks.push_back({0, 1, kBlocks - 1 - b});
  }
  Open(2, kBlocks);
  const SortingSettings settings = Settings(2, kBlocks);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(phases_->kept.size(), 2u);
  EXPECT_GT(platform::GetBe16(phases_->kept[0].page() + idbt::kGoodBlocks), 32);
  EXPECT_LE(platform::GetBe16(phases_->kept[1].page() + idbt::kGoodBlocks), 32);
  EXPECT_EQ(host_.reported_result.unitSet, 0x1u);
  ASSERT_EQ(host_.idbt_reports.size(), 2u);
  EXPECT_GE(host_.idbt_reports[1].result.badBlocks, kBlocks - 32);
}

// Log files off (mask 0): the analysis still fills the record.
TEST_F(ReadCompareFlowTest, WithTheSortingLogOffTheRecordIsStillBuilt) {
  Open(1, kBlocks);
  engine_->LogFileEnableEx(0, 0);
  const SortingSettings settings = Settings(1, kBlocks);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(phases_->kept.size(), 1u);
  EXPECT_EQ(platform::GetBe16(phases_->kept[0].page() + idbt::kGoodBlocks), kBlocks);
}

// Another holder keeps the analysis lock: the run gives up after the bounded wait, on the
// injected clock, and a later run gets the lock once it is free.
TEST_F(ReadCompareFlowTest, AnAnalysisLockHeldElsewhereEndsTheRunAfterTheBoundedWait) {
  std::string why;
  auto holder = platform::NamedSemaphore::Open(kAnalysisSemaphoreName, &why, lock_folder_);
  ASSERT_NE(holder, nullptr) << why;
  ASSERT_EQ(holder->Acquire(0), platform::NamedSemaphore::Wait::kAcquired);
  Open(1, kBlocks);
  const SortingSettings settings = Settings(1, kBlocks);
  const uint64_t began = clock_->NowMs();
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_ANALYSIS_LOCK);
  EXPECT_GE(clock_->NowMs() - began, kLockTimeoutMs);
  EXPECT_LT(clock_->NowMs() - began, 2 * kLockTimeoutMs);
  holder->Release();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_FALSE(engine_->analysis().lock->held());
}

// The holder of the analysis lock is another run that could still run but is not given the
// processor (a loaded station) for longer than the whole time-out's worth of tries. On the clock
// of many ports' threads the waiting run's time stands still while the holder can run: it takes
// the lock once the holder lets go. A holder that then stops with the lock still held (it hangs)
// ends the next run after the time-out as before.
TEST_F(ReadCompareFlowTest, AnAnalysisLockWhoseHolderCanStillRunIsWaitedForPastTheTimeOut) {
  std::string why;
  auto holder = platform::NamedSemaphore::Open(kAnalysisSemaphoreName, &why, lock_folder_);
  ASSERT_NE(holder, nullptr) << why;
  ASSERT_EQ(holder->Acquire(0), platform::NamedSemaphore::Wait::kAcquired);
  Open(1, kBlocks);
  constexpr uint64_t kTimeoutMs = AnalysisState::kDefaultLockTimeoutMs;
  engine_->SetAnalysisLock(lock_folder_, kTimeoutMs);
  // The analysis lock is tried every 50 ms: more tries than the time-out holds.
  constexpr size_t kStarvedTries = kTimeoutMs / 50 + 100;
  platform::testing::ScriptedThreadActivity others;
  platform::testing::PerThreadFakeClock clock(0, &others);
  platform::ScopedClock scope(clock);
  others.can_run_ = true;
  others.while_they_run_ = [&](size_t tries) {
    if (tries < kStarvedTries) return;
    holder->Release();
    others.can_run_ = false;
  };
  const SortingSettings settings = Settings(1, kBlocks);
  uint64_t began = clock.NowMs();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(others.rounds().size(), kStarvedTries);
  EXPECT_LT(clock.NowMs() - began, kTimeoutMs);

  // Busy for a while, then hung with the lock held.
  ASSERT_EQ(holder->Acquire(0), platform::NamedSemaphore::Wait::kAcquired);
  others.can_run_ = true;
  constexpr size_t kBusyTries = 1000;
  others.while_they_run_ = [&](size_t tries) {
    if (tries >= kStarvedTries + kBusyTries) others.can_run_ = false;
  };
  began = clock.NowMs();
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_ANALYSIS_LOCK);
  EXPECT_EQ(others.rounds().size(), kStarvedTries + kBusyTries);
  EXPECT_GE(clock.NowMs() - began, kTimeoutMs);
  EXPECT_LT(clock.NowMs() - began, 2 * kTimeoutMs);
  holder->Release();
}

// The built-in phases: the library's own read compare feeds the library's own table writer.
TEST_F(ReadCompareFlowTest, DefaultPhasesCompareEveryBlockAndHandTheUnitsToTheTableWriter) {
  Open(1, kBlocks, /*keep=*/false);
  const SortingSettings settings = Settings(1, kBlocks);
  engine_->Run(&settings);
  EXPECT_NE(engine_->last_error(), SORTING_ERROR_PHASE_NOT_AVAILABLE);
  EXPECT_EQ(Totals().erases, 2u * kBlocks);
  EXPECT_THAT(host_.sequence, ::testing::Contains("S" + std::to_string(SORTING_STATUS_IDBT_WRITE)));
}

}  // namespace
}  // namespace sorting
