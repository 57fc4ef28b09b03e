/*
 * Takes the engine through whole runs against a fake command object and checks three sides of
 * each: what the host was told and in which order, which commands went to the device, and which
 * error or lists the engine kept. Most tests start from the small drive settings, change a field
 * or two, call Run and then look at the recorder and the fake. Time comes from a fake clock, so
 * polls and timeouts take no real waiting. The tests at the end build their own engines, to show
 * that parallel runs do not disturb one another and how the log switches behave.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "engine/sorting_engine.h"
#include "fake_sort_command.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "scrivel.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using testing::FakeSortCommand;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordingHost;
using testing::SmallDriveSettings;
using testing::TablePhases;

// Just a non-null number: the commands go to the fake, not through this handle.
HANDLE const kDevice = reinterpret_cast<HANDLE>(0x1234);
// Operation numbers of the SortingOperation command, used to find one step among the recorded
// calls.
constexpr int kErase = 1;
constexpr int kWrite = 2;
constexpr int kStop = 8;

// One engine wired to a recording host and a fake device. engine_ is declared last and so
// destroyed first, while the host and the clock it was given still exist.
class SortingRunTest : public ::testing::Test {
 protected:
  SortingRunTest() {
    auto command = std::make_unique<FakeSortCommand>();
    // Taken before the move, which leaves the local pointer empty. The engine owns the fake from
    // then on, so device_ is valid only as long as engine_ lives.
    device_ = command.get();
    engine_ = std::make_unique<CSortingEngine>(kDevice, std::move(command));
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
  }

  TablePhases* UseTablePhases(uint16_t bad, uint32_t sectors, bool leave_empty = false) {
    auto phases = std::make_unique<TablePhases>(bad, sectors, leave_empty);
    TablePhases* raw = phases.get();
    engine_->SetLaterPhases(std::move(phases));
    return raw;
  }

  // The run's log: a real log in a temporary folder, read back as text.
  const SortingLogHolder* OpenLog() {
    // holder_ has room for one handle, so a test that opens a second log has to destroy the first
    // one itself.
    holder_.handle = LOG_Initialize();
    LOG_CreateFile(holder_.handle, folder_.path().c_str(), "sorting.log", 128);
    LOG_Enable(holder_.handle);
    return &holder_;
  }
  // Opens the file a second time while the log may still be open, so it sees what has reached the
  // file by then.
  std::string LogText() {
    std::ifstream file(folder_.File("sorting.log"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  ~SortingRunTest() override {
    // Zero means that no log was opened or that the test has already destroyed it.
    if (holder_.handle != 0) LOG_Destroy(holder_.handle);
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder folder_;
  SortingLogHolder holder_{};
  RecordingHost host_;
  FakeSortCommand* device_;
  std::unique_ptr<CSortingEngine> engine_;
};

TEST_F(SortingRunTest, QuickRunReportsItsPhasesInOrder) {
  // Each of the four units gets 1,012 bad blocks out of 1,024, which leaves 12 good ones, and
  // 1,000 sectors, which add up to the 4,000 of capacity checked below.
  TablePhases* phases = UseTablePhases(1012, 1000);
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();

  EXPECT_THAT(host_.Milestones(),
              ElementsAre("S0", "E1", "E0", "S2", "S3", "S8", "S8", "S8", "S8", "S4", "S1", "E2"));
  EXPECT_EQ(device_->selector(), 0x42);  // the host's byte of event 0 selects the module
  ASSERT_EQ(host_.idbt_reports.size(), 4u);
  // Units are reported channel by channel: both banks of channel 0 come before channel 1.
  const int units[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(host_.idbt_reports[i].channel, units[i][0]);
    EXPECT_EQ(host_.idbt_reports[i].bank, units[i][1]);
    // Quick sorting counts over its list: 16 listed blocks, 12 good on the page.
    EXPECT_EQ(host_.idbt_reports[i].result.totalBlocks, 16);
    // 16 listed blocks less 12 good ones, not the 1,012 that the header page itself carries.
    EXPECT_EQ(host_.idbt_reports[i].result.badBlocks, 4);
    EXPECT_NE(host_.idbt_reports[i].result.blockList, nullptr);
  }
  ASSERT_FALSE(host_.read_compare_totals.empty());
  // The compare total covers the whole table, 2 channels x 2 banks x 1,024 blocks = 4,096,
  // although the quick list names just 16 blocks.
  EXPECT_EQ(host_.read_compare_totals.back().word0, 2u * 2 * 1024);
  EXPECT_EQ(host_.read_compare_totals.back().word1, 2u * 2 * 1024);
  EXPECT_EQ(host_.reported_result.capacity, 4000u);
  EXPECT_EQ(host_.reported_result.unitSet, 0x0303u);
  EXPECT_EQ(phases->requests.size(), 4u);
  EXPECT_TRUE(phases->requests[0].quick);
  EXPECT_EQ(phases->tables_written, 1);
  // The quick list went out as the block map: blocks 0-15 cleared, the rest set.
  const FakeSortCommand::Call* map = device_->Find("SetTable");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->kind, 0);
  // One bit for each table block, so 1,024 / 8 = 128 bytes. Byte 2 holds blocks 16-23, the first
  // ones left out.
  ASSERT_EQ(map->data.size(), 128u);
  EXPECT_EQ(map->data[0], 0x00);
  EXPECT_EQ(map->data[1], 0x00);
  EXPECT_EQ(map->data[2], 0xFF);
}

TEST_F(SortingRunTest, TlcFactoryBadColumnsComeBeforeTheStartReport) {
  UseTablePhases(0, 1000);
  // The host passes on a bare pointer to this buffer, so it must have the full size and stay alive
  // until the run has ended.
  std::vector<uint8_t> columns(SORTING_FACTORY_BAD_COLUMN_BYTES, 0x5A);
  host_.bad_column_data = columns.data();
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  settings.tlc = 1;
  settings.sortingOption = SORTING_OPTION_FACTORY_BAD_COLUMNS;
  settings.logObject = OpenLog();
  // Has to come after OpenLog, which creates the handle.
  LOG_EnableEngineerMode(holder_.handle, 1);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_GE(host_.sequence.size(), 2u);
  EXPECT_EQ(host_.sequence[0], "E9");
  EXPECT_EQ(host_.sequence[1], "S0");
  // Engineer mode dumps every plane's slot of what the host gave.
  const std::string log = LogText();
  EXPECT_THAT(log, HasSubstr("Die0,CE1,Plane1"));
  EXPECT_THAT(log, HasSubstr("0000: 5A 5A 5A"));
}

// The host accepts event 9 but its data pointer is null. The engine treats that like a failed
// event function and stops before the start report, so S0 never appears.
TEST_F(SortingRunTest, FactoryBadColumnsWithoutDataFail) {
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  settings.tlc = 1;
  settings.sortingOption = SORTING_OPTION_FACTORY_BAD_COLUMNS;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_EVENT_FUNCTION);
  EXPECT_THAT(host_.sequence, ElementsAre("E9"));
}

TEST_F(SortingRunTest, EraseModeErasesOnly) {
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_THAT(host_.Milestones(), ElementsAre("S0", "E1", "E0", "S2", "S1", "E2"));
  const FakeSortCommand::Call* erase = device_->Find("SortingOperation", kErase);
  ASSERT_NE(erase, nullptr);
  // The erase command carries the block count of the whole table, not a single block.
  EXPECT_EQ(erase->count, 1024);
  EXPECT_EQ(erase->unit, 0x33);  // channels 0 and 1, banks 0 and 1
  EXPECT_EQ(device_->Find("SortingOperation", kWrite), nullptr);
  SortingIDBTResult idbt{};
  EXPECT_EQ(engine_->GetIDBTResult(0, 0, &idbt), 0);  // no tables at level 7
}

TEST_F(SortingRunTest, ProgressCountsFromTheStartBlockThenTheDevicesPosition) {
  // Two busy polls and then a ready one give three polls, each with a 500 ms sleep, as the sleeps
  // checked at the end show.
  device_->busy_polls = 2;
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  std::vector<SortingStatusRecord> progress;
  // Replaces the recording host's status function, so for this test the context is the vector and
  // host_ gets no status.
  engine_->RegisterStatusFunction(
      [](int code, void* record, void* context) {
        if (code == SORTING_STATUS_ERASE) {
          static_cast<std::vector<SortingStatusRecord>*>(context)->push_back(
              *static_cast<SortingStatusRecord*>(record));
        }
        return 1;
      },
      &progress);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(progress.size(), 4u);  // the zero start record, then three polls
  EXPECT_EQ(progress[0].word1, 0u);
  // word0 is the position, here 0, then 10 and 20. word1 is 0 in the start record and holds the
  // 1,024 blocks to erase by the last poll.
  EXPECT_EQ(progress[1].word0, 0u);
  EXPECT_EQ(progress[2].word0, 10u);
  EXPECT_EQ(progress[3].word0, 20u);
  EXPECT_EQ(progress[3].word1, 1024u);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{500, 500, 500}));
}

// The run ends at the very report the host refused: S2 stays the last entry, with neither the
// result (S1) nor the hand-back (E2) after it. A stop by the user differs, since that one does
// send E2.
TEST_F(SortingRunTest, RefusedStatusEndsTheRunWithoutHandingTheDeviceBack) {
  host_.refused_status = {SORTING_STATUS_ERASE};
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_STATUS_FUNCTION);
  EXPECT_EQ(host_.sequence.back(), "S2");
}

TEST_F(SortingRunTest, StopWordStopsTheDeviceAndHandsItBack) {
  volatile int32_t stop = 0;
  // The host sets the word from inside the erase status, so the engine finds it while the erase is
  // under way and has an operation to stop.
  host_.stop_after_erase_start = &stop;
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.stopWord = &stop;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_USER_STOP);
  EXPECT_NE(device_->Find("SortingOperation", kStop), nullptr);
  // The stop is the last command the device gets; the hand-back that follows is an event to the
  // host.
  EXPECT_EQ(device_->calls.back().operation, kStop);
  EXPECT_EQ(host_.sequence.back(), "E2");
}

// The station stores the stop word from its own thread while the engine polls it, with nothing
// else ordering the two: the engine's atomic load sees the store (a plain read of the word would
// be the data race a thread sanitizer reports here).
TEST_F(SortingRunTest, StopWordStoredByAnotherThreadStopsTheRun) {
  // Shared between the status function, the storing thread and the engine, which reads word
  // through settings.stopWord. It has to outlive the run, and its thread must be joined before it
  // goes away, because destroying a joinable std::thread ends the program.
  struct Station {
    int32_t word = 0;
    std::thread thread;
  } station;
  auto status = [](int code, void*, void* context) -> int {
    auto* s = static_cast<Station*>(context);
    // joinable() also serves as the mark that the thread was already started. Without it a later
    // erase report would assign over a joinable thread, which calls std::terminate.
    if (code == SORTING_STATUS_ERASE && !s->thread.joinable()) {
      s->thread = std::thread([s] { std::atomic_ref<int32_t>(s->word).store(1); });
      // Wait until the store shows here, ordering nothing: the engine's own read must see it.
      while (std::atomic_ref<int32_t>(s->word).load(std::memory_order_relaxed) != 1) {
        std::this_thread::yield();
      }
    }
    return 1;
  };
  engine_->RegisterStatusFunction(status, &station);
  // The erase never finishes by itself, so the run can end in a user stop only if the engine sees
  // the stored word.
  device_->busy_forever = true;
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.stopWord = &station.word;
  EXPECT_EQ(engine_->Run(&settings), 0);
  // Fails here if the status function never started the thread, since joining a thread that was
  // not started throws.
  ASSERT_TRUE(station.thread.joinable());
  station.thread.join();
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_USER_STOP);
  EXPECT_EQ(device_->calls.back().operation, kStop);
  EXPECT_EQ(host_.sequence.back(), "E2");
}

TEST_F(SortingRunTest, FailedReadyCheckFailsTheStep) {
  device_->ready_check_fails = true;
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  EXPECT_EQ(engine_->Run(&settings), 0);
  // The error names the step that was waiting, here the erase, and not the ready check that
  // failed.
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_ERASE);
  EXPECT_EQ(host_.Milestones().back(), "S2");  // no result report, no event 2
}

TEST_F(SortingRunTest, DeviceBusyForeverTimesOut) {
  device_->busy_forever = true;
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BUSY_TIMEOUT);
  // The wait must last for the full step limit. The upper bound leaves room for the 500 ms sleep
  // that crosses the limit, but not for an engine that keeps on polling.
  EXPECT_GE(clock_->total_slept(), CSortingEngine::kStepTimeoutMs);
  EXPECT_LT(clock_->total_slept(), CSortingEngine::kStepTimeoutMs + 1000);
}

TEST_F(SortingRunTest, SetParameterBlock) {
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  ASSERT_EQ(engine_->Run(&settings), 1);
  const FakeSortCommand::Call* call = device_->Find("SetParameter");
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->data.size(), 16u);
  // The block has 16 bytes and the first 15 are compared. They are built from the small drive
  // settings, so changing a value there can change what is expected here.
  const std::vector<uint8_t> head(call->data.begin(), call->data.begin() + 15);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x22, 0xA8, 0x02, 0x2A, 0x20, 0x00, 0x00, 0x08, 0x00, 0x00,
                                        20, 0x06, 0x10, 0x10, 0x00}));
}

TEST_F(SortingRunTest, RefusesSettingsItCannotRunBeforeSendingAnything) {
  const struct {
    const char* name;
    // A lambda without captures converts to a plain function pointer, which lets the table hold
    // one change for each case.
    void (*change)(SortingSettings*);
    uint32_t error;
  } cases[] = {
      {"version 24", [](SortingSettings* s) { s->version = 24; }, SORTING_ERROR_DATA_LENGTH},
      {"size 365 on any build, version 24",
       [](SortingSettings* s) {
         s->size = 365;
         s->version = 24;
       },
       SORTING_ERROR_DATA_LENGTH},
      {"size one short", [](SortingSettings* s) { --s->size; }, SORTING_ERROR_DATA_LENGTH},
      {"page size 0", [](SortingSettings* s) { s->pageSize = 0; }, SORTING_ERROR_INVALID_SETTINGS},
      {"page size 1000", [](SortingSettings* s) { s->pageSize = 1000; },
       SORTING_ERROR_INVALID_SETTINGS},
      {"code word larger than the page", [](SortingSettings* s) { s->eccBase = 5; },
       SORTING_ERROR_INVALID_SETTINGS},
      {"five channels", [](SortingSettings* s) { s->channels = 5; },
       SORTING_ERROR_INVALID_SETTINGS},
  };
  for (const auto& c : cases) {
    SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
    c.change(&settings);
    // A block with the wrong size or version must not replace the settings the engine holds. For
    // the other refusals the test makes no such demand, so the comparison below is limited to the
    // data length error.
    const SortingSettings before = engine_->settings_copy();
    EXPECT_EQ(engine_->Run(&settings), 0) << c.name;
    EXPECT_EQ(engine_->last_error(), c.error) << c.name;
    // The fake and the host are shared by all cases and not cleared, so a command sent in one case
    // would fail the later ones too.
    EXPECT_TRUE(device_->calls.empty()) << c.name;
    EXPECT_TRUE(host_.sequence.empty()) << c.name;
    if (c.error == SORTING_ERROR_DATA_LENGTH) {
      EXPECT_EQ(std::memcmp(&before, &engine_->settings_copy(), sizeof before), 0) << c.name;
    }
  }
}

TEST_F(SortingRunTest, RefusesGeometryTheTablesCannotHold) {
  const struct {
    const char* name;
    void (*change)(SortingSettings*);
  } cases[] = {
      {"more than 16,384 table blocks",
       [](SortingSettings* s) {
         // Two dies of 8,200 blocks need at least 16,400 table entries, more than the 16,384
         // allowed.
         s->physicalBlocks = s->realPhysicalBlocks = 8200;
         s->diesPerCE = s->realDiesPerCE = 2;
       }},
      {"gap without real dies",
       [](SortingSettings* s) {
         // 1,000 blocks leave a gap of 24 before the next die starts at 1,024, and with zero real
         // dies there is nothing to lay that gap out for.
         s->physicalBlocks = s->realPhysicalBlocks = 1000;
         s->diesPerCE = 2;
         s->realDiesPerCE = 0;
       }},
      {"no blocks", [](SortingSettings* s) { s->physicalBlocks = 0; }},
  };
  for (const auto& c : cases) {
    SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
    c.change(&settings);
    EXPECT_EQ(engine_->Run(&settings), 0) << c.name;
    EXPECT_EQ(engine_->last_error(), SORTING_ERROR_INVALID_SETTINGS) << c.name;
    // Weaker than the test above: it rules out the block map, not other commands.
    EXPECT_EQ(device_->Find("SetTable"), nullptr) << c.name;
  }
}

TEST_F(SortingRunTest, BlocksGapWidensTheTableAndMarksTheGap) {
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  // Each die takes 1,024 numbers although it has 1,000 blocks. The second one starts at 1,024, so
  // the table ends at 1,024 + 1,000 = 2,024.
  settings.physicalBlocks = settings.realPhysicalBlocks = 1000;
  settings.diesPerCE = settings.realDiesPerCE = 2;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(engine_->table_blocks(), 2024u);
  const FakeSortCommand::Call* map = device_->Find("SetTable");
  ASSERT_NE(map, nullptr);
  // 2,024 / 8 = 253 bytes. The gap, blocks 1000-1023, fills bytes 125-127 with set bits, the same
  // mark that keeps a block out of a quick run.
  ASSERT_EQ(map->data.size(), 253u);
  EXPECT_EQ(map->data[124], 0x00);  // blocks 992-999
  EXPECT_EQ(map->data[125], 0xFF);  // blocks 1000-1007
  EXPECT_EQ(map->data[127], 0xFF);  // blocks 1016-1023
  EXPECT_EQ(map->data[128], 0x00);  // blocks 1024-1031
  // The run's block list leaves the gap out.
  EXPECT_EQ(engine_->block_list().size(), 2000u);
}

// Whether the mode or the block count makes the quick list impossible, the run ends with the same
// error, so last_error does not tell a caller which of them it was.
TEST_F(SortingRunTest, QuickSortingFailuresAreQuickParameterFailures) {
  const struct {
    uint8_t mode;
    uint16_t number;
    uint8_t method;
  } cases[] = {{7, 100, 0}, {2, 1, 0}, {5, 1, 0}, {6, 16, 0}};
  for (const auto& c : cases) {
    SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
    settings.quickSortingMode = c.mode;
    // The last case uses 16, the number with which the small drive runs well in mode 0, so the
    // count alone is not what fails there.
    settings.quickNumber = c.number;
    settings.dieSortingMethod = c.method;
    settings.dieSortingBlocks = 8;
    EXPECT_EQ(engine_->Run(&settings), 0) << int{c.mode};
    EXPECT_EQ(engine_->last_error(), SORTING_ERROR_QUICK_PARAMETER) << int{c.mode};
  }
}

TEST_F(SortingRunTest, EraseFailBitmapsAreKeptPerUnitWithinTheResult) {
  // The result is cut into one slot of 2,048 bytes for each unit: 4 x 2,048 = 8,192. Of each slot
  // the first 128 bytes are kept, one bit for each of the 1,024 blocks.
  device_->return_buffer_size = 8192;
  device_->result_page.assign(8192, 0);
  for (int unit = 0; unit < 4; ++unit)
    device_->result_page[unit * 2048] = static_cast<uint8_t>(unit + 1);
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.modeBits = SORTING_MODE_BIT_ERASE_FAIL_BITMAPS;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(engine_->erase_fail_list().size(), 4u);
  for (int unit = 0; unit < 4; ++unit) {
    EXPECT_EQ(engine_->erase_fail_list()[unit].size(), 128u);
    EXPECT_EQ(engine_->erase_fail_list()[unit][0], unit + 1);
  }
  // The bit is cleared in the engine's copy only. The caller's settings still have it, so the
  // second run below asks for the bitmaps again.
  EXPECT_EQ(engine_->settings_copy().modeBits & SORTING_MODE_BIT_ERASE_FAIL_BITMAPS, 0);

  // A result too small for every unit's slot is refused, not read past.
  device_->return_buffer_size = 4096;
  // 4,096 bytes hold two of the four slots.
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_GET_RESULT);
}

TEST_F(SortingRunTest, EmptyTableResultHasNoList) {
  UseTablePhases(0, 1000, /*leave_empty=*/true);
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(host_.idbt_reports.size(), 4u);
  for (const auto& report : host_.idbt_reports) {
    // With no header page to count from, the unit is reported as wholly bad over the full table of
    // 1,024 blocks, and not over the 16 blocks of the quick list.
    EXPECT_EQ(report.result.totalBlocks, 1024);
    EXPECT_EQ(report.result.badBlocks, 1024);
    EXPECT_EQ(report.result.flags, 0);
    EXPECT_EQ(report.result.blockList, nullptr);
    EXPECT_EQ(report.result.size, sizeof(SortingIDBTResult));
    EXPECT_EQ(report.result.version, SORTING_IDBT_RESULT_VERSION);
  }
  SortingIDBTResult result{};
  EXPECT_EQ(engine_->GetIDBTResult(1, 1, &result), 1);
  // One past the last channel, one past the last bank, and no record. The engine's method returns
  // 0 for these, while the exported function returns 1 for such calls on an engine that has not
  // run.
  EXPECT_EQ(engine_->GetIDBTResult(2, 0, &result), 0);
  EXPECT_EQ(engine_->GetIDBTResult(0, 2, &result), 0);
  EXPECT_EQ(engine_->GetIDBTResult(0, 0, nullptr), 0);
}

TEST_F(SortingRunTest, NoCapacityIsTooManyBadBlocks) {
  // Each unit adds zero sectors, so the total stays 0. The engine turns that into a failure even
  // though the read compare itself reported no error.
  UseTablePhases(1024, 0);
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
}

TEST_F(SortingRunTest, EraseModeRunsWithTheRetryTableAndTheMixedPattern) {
  const struct {
    const char* name;
    void (*change)(SortingSettings*);
  } cases[] = {
      {"read-retry table is built",
       [](SortingSettings* s) {
         s->sortingLevel = SORTING_LEVEL_ERASE_MODE;
         s->readRetryMode = 3;
       }},
      {"pattern with the mixed type stays available",
       [](SortingSettings* s) {
         s->sortingLevel = SORTING_LEVEL_ERASE_MODE;
         s->patternType = 10;
       }},
  };
  for (const auto& c : cases) {
    // Starts at the normal level; each change then lowers the run to erase mode and sets the one
    // field of interest.
    SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_NORMAL);
    c.change(&settings);
    settings.logObject = OpenLog();
    EXPECT_EQ(engine_->Run(&settings), 1) << c.name << ": " << engine_->last_error();
    EXPECT_THAT(LogText(), Not(HasSubstr("not available in this build"))) << c.name;
    // Closed inside the loop because the next OpenLog overwrites the handle. The zero keeps the
    // fixture's destructor from destroying it a second time.
    LOG_Destroy(holder_.handle);
    holder_.handle = 0;
  }
}

TEST_F(SortingRunTest, BlockModePretestSetsThePatternAroundTheUnitAndWritesNormally) {
  UseTablePhases(4, 1000);
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_NORMAL);
  settings.sortingMode = SORTING_MODE_BLOCK;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  int pretests = 0;
  // The comparison yields 0 or 1, so this counts the S5 entries. Four units give four pretests.
  for (const std::string& s : host_.sequence) pretests += s == "S5";
  EXPECT_EQ(pretests, 4);
  const FakeSortCommand::Call* write = device_->Find("SortingOperation", kWrite);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->count, 1024);
  // Create Table drew the whole table in the runtime order.
  ASSERT_EQ(engine_->block_list().size(), 1024u);
  // The list is in drawn order and begins with block 38 instead of 0. A change to the generator or
  // to the way a run starts it shows up here.
  EXPECT_EQ(engine_->block_list()[0], 38 % 1024);
}

TEST_F(SortingRunTest, SettingsCopyIsAdjustedNeverTheCallersBlock) {
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  // The top bit is a flag apart from the count: 0x82 is kept as 2 planes with pseudo_plane() true.
  settings.planes = 0x82;
  settings.logPrefix = 0;
  settings.patternType = 2;
  settings.obpMlc = 1;
  const SortingSettings before = settings;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  // Compared as raw bytes, so a change to any field of the caller's block would be noticed.
  EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0);
  EXPECT_EQ(engine_->settings_copy().planes, 2);
  EXPECT_TRUE(engine_->pseudo_plane());
  EXPECT_EQ(engine_->settings_copy().logPrefix, 'X');
  EXPECT_EQ(engine_->settings_copy().patternType, 1);
  EXPECT_EQ(engine_->settings_copy().obpMlc, 0);
}

TEST_F(SortingRunTest, RunWithoutAStatusFunctionIsRefused) {
  // The event function stays registered, so the empty sequence below means that the engine chose
  // not to call it.
  engine_->RegisterStatusFunction(nullptr, nullptr);
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_QUICK_SORTING);
  settings.tlc = 1;
  settings.sortingOption = SORTING_OPTION_FACTORY_BAD_COLUMNS;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_STATUS_FUNCTION);
  EXPECT_TRUE(device_->calls.empty());
  EXPECT_TRUE(host_.sequence.empty());  // not even the factory bad columns were asked for
}

TEST_F(SortingRunTest, WithoutAnEventFunctionTheModeSwitchesCountAsDone) {
  engine_->RegisterEventFunction(nullptr, nullptr);
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  // Nobody answered event 0, so the selector keeps its initial value. The host's byte, 0x42, would
  // have replaced it.
  EXPECT_EQ(device_->selector(), CSortingEngine::kInitialFunctionSelector);
  EXPECT_THAT(host_.Milestones(), ElementsAre("S0", "S2", "S1"));
}

TEST_F(SortingRunTest, PowerCycleSetsTheInterfaceAgainInModeOne) {
  engine_->SetFlashPowerControl(1);
  SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  settings.interfaceMode = 1;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  std::vector<std::string> tail;
  for (const auto& call : device_->calls) {
    // Other commands are passed over, so the check is about the order of these two alone.
    if (call.name == "FlashPowerCtrl" || call.name == "SetFeature") tail.push_back(call.name);
  }
  // The interface is set once, after both power commands.
  EXPECT_THAT(tail, ElementsAre("FlashPowerCtrl", "FlashPowerCtrl", "SetFeature"));
  // The same engine runs again, now with this one command refused, and the refusal must come out
  // as its own error.
  device_->refuse = {"SetFeature"};
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_SET_FEATURE);
}

}  // namespace
}  // namespace sorting

namespace sorting {
namespace {

// A clock that many engines may sleep on at once; it only moves time forward.
class SharedFakeClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_ms_.load(); }
  // Returns at once. The addition is atomic, so sleeps from many threads add up without losing
  // any.
  void SleepMs(uint32_t ms) override { now_ms_ += ms; }

 private:
  std::atomic<uint64_t> now_ms_{1000};
};

// The generator belongs to the engine: sixteen ports sorting at once each draw the block order
// one engine alone draws.
TEST(SortingEnginesTest, SixteenEnginesInParallelKeepTheirOwnBlockOrders) {
  SharedFakeClock clock;
  platform::ScopedClock installed(clock);
  const SortingSettings settings = SmallDriveSettings(SORTING_LEVEL_ERASE_MODE);
  // Each call has its own host and engine, so the parallel runs have in common just the constant
  // settings, the handle number and the clock.
  auto run = [&settings](std::vector<uint16_t>* order) {
    RecordingHost host;
    CSortingEngine engine(kDevice, std::make_unique<FakeSortCommand>());
    engine.RegisterStatusFunction(&RecordingHost::Status, &host);
    for (int again = 0; again < 3; ++again) {
      // Leaves the order empty on failure, which the size check or the comparison with the single
      // engine then catches.
      if (engine.Run(&settings) != 1) return;
      // Draws between runs must not shift the next run's order.
      engine.random().Next();
    }
    *order = engine.block_list();
  };
  std::vector<uint16_t> alone;
  run(&alone);
  // Checked before the comparison, since sixteen empty lists would also equal an empty reference.
  ASSERT_EQ(alone.size(), 1024u);
  // Sized up front, because each thread gets a pointer to its element and a vector that grew would
  // move them.
  std::vector<std::vector<uint16_t>> orders(16);
  std::vector<std::thread> threads;
  for (auto& order : orders) threads.emplace_back(run, &order);
  for (auto& thread : threads) thread.join();
  for (const auto& order : orders) EXPECT_EQ(order, alone);
}

TEST(SortingEnginesTest, LogFileEnableLeavesTheSortingLogOff) {
  CSortingEngine engine(kDevice, std::make_unique<FakeSortCommand>());
  engine.LogFileEnableEx(1, 5);
  EXPECT_EQ(engine.log_enable(), 1);
  EXPECT_EQ(engine.log_mask(), 5);
  // Clears the switch even though it is passed 1: log_enable() was 1 after the call above and
  // reads 0 afterwards.
  engine.LogFileEnable(1);
  EXPECT_EQ(engine.log_enable(), 0);
}

}  // namespace
}  // namespace sorting
