// The sorting engine against a simulated drive in its sorting firmware: every command the run
// sends is answered (or refused) by the drive's own firmware and flash array.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "drive_totals.h"
#include "engine/sorting_engine.h"
#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using testing::RecordingHost;
using testing::TablePhases;

constexpr uint8_t kSortModuleIndex = 1;  // the sorting state lists INQU 0, SORT 1
constexpr uint32_t kPages = 8;
constexpr uint32_t kRealBlocksPerUnit = 2 * 12;  // two dies of 12 blocks
constexpr uint32_t kUnits = 4;

class SortingFlowTest : public sim::testing::FlowTest {
 protected:
  SortingFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    config_.flash = sim::FlashGeometry{2, 2, 2, 2, 12, kPages, 8192, 1024};
    host_.selector = kSortModuleIndex;
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Open() {
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
  }

  // The drive's two channels, two banks and two dies of 12 blocks (table numbering 0-27).
  static SortingSettings DriveSettings(uint8_t level) {
    SortingSettings s = testing::SmallDriveSettings(level);
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = 12;
    s.diesPerCE = s.realDiesPerCE = 2;
    s.spareSize = 1024;
    s.quickNumber = 4;
    return s;
  }

  std::string AnalysisLockFolder() {
    const std::string folder = NewFolder();
    std::filesystem::create_directories(folder);
    return folder;
  }

  sim::NandTotals Totals() { return DriveNandTotals(folder_); }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  RecordingHost host_;
  std::unique_ptr<CSortingEngine> engine_;
};

TEST_F(SortingFlowTest, EraseModeErasesEveryRealBlockOfEveryUnit) {
  Open();
  const SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(engine_->table_blocks(), 28u);
  EXPECT_THAT(host_.Milestones(), ElementsAre("S0", "E1", "E0", "S2", "S1", "E2"));
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, kUnits * kRealBlocksPerUnit);
  EXPECT_EQ(totals.programs, 0u);
}

TEST_F(SortingFlowTest, EraseFailBitmapsComeFromTheDriveAfterTheErase) {
  config_.nand.erase_failures = {{0, 1, 5}};  // channel 0, bank 1, block 5
  Open();
  SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.modeBits = SORTING_MODE_BIT_ERASE_FAIL_BITMAPS;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  // Each unit keeps the bytes of one die's blocks: (12 - 1) / 8 + 1.
  ASSERT_EQ(engine_->erase_fail_list().size(), kUnits);
  EXPECT_EQ(engine_->erase_fail_list()[0], (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_EQ(engine_->erase_fail_list()[1], (std::vector<uint8_t>{0x20, 0x00}));
  EXPECT_EQ(engine_->erase_fail_list()[2], (std::vector<uint8_t>{0x00, 0x00}));
}

TEST_F(SortingFlowTest, QuickRunReportsEveryUnitAfterEraseAndWrite) {
  Open();
  engine_->SetLaterPhases(std::make_unique<TablePhases>(24, 512));
  const SortingSettings settings = DriveSettings(SORTING_LEVEL_QUICK_SORTING);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_THAT(host_.Milestones(),
              ElementsAre("S0", "E1", "E0", "S2", "S3", "S8", "S8", "S8", "S8", "S4", "S1", "E2"));
  ASSERT_FALSE(host_.read_compare_totals.empty());
  EXPECT_EQ(host_.read_compare_totals.back().word0, kUnits * 28);
  EXPECT_EQ(host_.reported_result.capacity, kUnits * 512);
  // The quick list (blocks 0-3) is the block map: only those blocks are erased and written.
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, kUnits * 4);
  EXPECT_EQ(totals.programs, kUnits * 4 * kPages);
}

// The read compare erases each half after comparing it: every real block twice in all. Dies of
// 12 blocks keep too few good blocks for any unit to stay.
TEST_F(SortingFlowTest, BlockModeRunComparesEverythingAndFailsWhenNoUnitKeepsEnoughGoodBlocks) {
  Open();
  SortingSettings settings = DriveSettings(SORTING_LEVEL_NORMAL);
  settings.sortingMode = SORTING_MODE_BLOCK;
  engine_->SetAnalysisLock(AnalysisLockFolder(), AnalysisState::kDefaultLockTimeoutMs);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
  EXPECT_EQ(std::count(host_.sequence.begin(), host_.sequence.end(), "S11"), 1);
  EXPECT_EQ(std::count(host_.sequence.begin(), host_.sequence.end(), "E3"), 0);
  EXPECT_EQ(host_.idbt_reports.size(), kUnits);
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, 2 * kUnits * kRealBlocksPerUnit);
  EXPECT_EQ(totals.programs, kUnits * kRealBlocksPerUnit * kPages);
}

TEST_F(SortingFlowTest, StopWordEndsABusyEraseWithTheStopOperation) {
  config_.nand.busy_polls = sim::choice::kSortStuckBusy;
  Open();
  volatile int32_t stop = 0;
  host_.stop_after_erase_start = &stop;
  SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.stopWord = &stop;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_USER_STOP);
  EXPECT_EQ(host_.sequence.back(), "E2");
}

TEST_F(SortingFlowTest, StuckDeviceTimesOut) {
  config_.nand.busy_polls = sim::choice::kSortStuckBusy;
  Open();
  const SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BUSY_TIMEOUT);
  EXPECT_GE(clock_->NowMs(), CSortingEngine::kStepTimeoutMs);
}

TEST_F(SortingFlowTest, FailingReadyCheckFailsTheErase) {
  sim::FaultRule fault;
  fault.tag = "SORT";
  fault.function = vendor::sort::kReadyCheck;
  fault.os_error = platform::error::kSemTimeout;
  config_.faults = {fault};
  Open();
  const SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_ERASE);
  EXPECT_EQ(host_.Milestones().back(), "S2");  // no result, no hand-back
}

// No dies per chip enable: in every mode the run is refused as invalid settings before the host
// or the drive hears of it (the drive's trace stays empty), never a success that compared nothing.
TEST_F(SortingFlowTest, ZeroDiesPerChipEnableAreRefusedBeforeAnyCommandInEveryMode) {
  config_.trace = true;
  Open();
  const struct {
    const char* name;
    uint8_t mode;
    uint8_t tlc;
  } cases[] = {
      {"block mode", SORTING_MODE_BLOCK, 0},
      {"page mode", SORTING_MODE_PAGE, 0},
      {"reliable mode (TLC)", SORTING_MODE_PAGE, 1},
  };
  for (const auto& c : cases) {
    for (const uint32_t by_die : {1u, 0u}) {
      SortingSettings settings = DriveSettings(SORTING_LEVEL_NORMAL);
      settings.sortingMode = c.mode;
      settings.tlc = c.tlc;
      settings.idbtByDie = by_die;
      settings.diesPerCE = 0;
      EXPECT_EQ(engine_->Run(&settings), 0) << c.name << ", by die " << by_die;
      EXPECT_EQ(engine_->last_error(), SORTING_ERROR_INVALID_SETTINGS)
          << c.name << ", by die " << by_die;
      EXPECT_TRUE(host_.sequence.empty()) << c.name << ", by die " << by_die;
    }
  }
  const std::filesystem::path trace = std::filesystem::path(folder_) / "trace.log";
  EXPECT_TRUE(!std::filesystem::exists(trace) || std::filesystem::file_size(trace) == 0);
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases + totals.programs + totals.reads, 0u);
}

// A parameter block the drive refuses (a page size its flash does not have) reaches the engine as
// a failed Set Parameter: the run stops there, before anything is erased or written.
TEST_F(SortingFlowTest, RefusedParameterBlockFailsTheRun) {
  Open();
  Refusals(folder_).Expect("SORT/3", 1);
  SortingSettings settings = DriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.pageSize = 4096;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_SET_PARAMETER);
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, 0u);
  EXPECT_EQ(totals.programs, 0u);
}

}  // namespace
}  // namespace sorting
