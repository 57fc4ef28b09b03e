// The pretest, the page tables, the write modes, the factory mark and the SLC pass of TLC flash
// against a simulated drive: what the drive's array was asked to program shows what each wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drive_totals.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "readcompare/read_compare.h"
#include "readcompare/record_capacity.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using testing::RecordingHost;
using testing::TablePhases;

constexpr uint8_t kSortModuleIndex = 1;
constexpr int kMlcType = 4;  // 128 pages: 64 in group A
constexpr uint32_t kMlcPages = 128;
constexpr uint32_t kGroupAPages = 64;
constexpr uint32_t kBlocks = 16;

// Stands in for the read compare: each compared unit gets a table page whose usable capacity
// (the SLC pass reads it) is `capacity`; remembers what every call saw.
class CapacityPhases final : public LaterPhases {
 public:
  struct Seen {
    ReadCompareRequest request;
    uint8_t mode_bits;
    uint8_t flash_type;
  };
  explicit CapacityPhases(uint32_t slc_capacity) : slc_capacity_(slc_capacity) {}
  const char* name() const override { return "capacity for tests"; }
  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override {
    seen->push_back({request, request.settings->modeBits, request.settings->flashType});
    unit->record.assign(idbt::kPageBytes, 0);
    const bool slc = (request.settings->modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0;
    platform::PutLe32(unit->record.data() + idbt::kUsableCapacity, slc ? slc_capacity_ : 4000);
    platform::PutBe16(unit->record.data() + idbt::kTotalBlocks,
                      static_cast<uint16_t>(request.table_blocks));
    platform::PutBe16(unit->record.data() + idbt::kGoodBlocks,
                      static_cast<uint16_t>(request.table_blocks));
    *capacity += 4000;
    return SORTING_ERROR_NONE;
  }
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>*) override {
    return SORTING_ERROR_NONE;
  }
  std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();

 private:
  uint32_t slc_capacity_;
};

class WriteModesFlowTest : public sim::testing::FlowTest {
 protected:
  WriteModesFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    config_.flash = sim::FlashGeometry{1, 1, 1, 1, kBlocks, kMlcPages, 2048, 64};
    host_.selector = kSortModuleIndex;
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  void Open(std::unique_ptr<LaterPhases> phases = std::make_unique<TablePhases>(0, 1000)) {
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
    engine_->SetLaterPhases(std::move(phases));
  }

  // One unit of the drive's geometry, 2 KiB pages of four 512-byte code words.
  SortingSettings Settings(uint8_t level) const {
    SortingSettings s = testing::SmallDriveSettings(level);
    s.channels = s.banks = 1;
    s.planes = 1;
    s.diesPerCE = s.realDiesPerCE = static_cast<uint8_t>(config_.flash.dies);
    s.physicalBlocks = s.realPhysicalBlocks = static_cast<uint16_t>(config_.flash.blocks);
    s.pagesPerBlock = static_cast<uint16_t>(config_.flash.pages_per_block);
    s.pageSize = 2048;
    s.spareSize = 64;
    s.ECCParitySize = 8;
    s.flashType = kMlcType;
    return s;
  }

  sim::NandTotals Totals() { return DriveNandTotals(folder_); }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  RecordingHost host_;
  std::unique_ptr<CSortingEngine> engine_;
};

TEST_F(WriteModesFlowTest, PretestSwitchesToGroupAOnlyWhenMoreThanOneTestBlockIsDisturbed) {
  // The pretest's blocks of a 16-block plane are 0, 4, 8 and 12. Each is erased and written
  // twice: all pages, then group A.
  constexpr uint32_t kPretestPrograms = 4 * (kMlcPages + kGroupAPages);
  const struct {
    const char* name;
    std::vector<sim::NandBlockAddress> disturbed;
    uint32_t kind;
    uint32_t pages_written;
  } cases[] = {
      {"none disturbed", {}, 0, kMlcPages},
      {"one disturbed block keeps every page", {{0, 0, 4}}, 0, kMlcPages},
      {"two disturbed blocks", {{0, 0, 4}, {0, 0, 8}}, 1, kGroupAPages},
      {"a disturbed block that is no test block", {{0, 0, 5}, {0, 0, 8}}, 0, kMlcPages},
  };
  for (const auto& c : cases) {
    config_.nand.disturbed_blocks = c.disturbed;
    Open();
    const SortingSettings settings = Settings(SORTING_LEVEL_NORMAL);
    ASSERT_EQ(engine_->Run(&settings), 1) << c.name << ": " << engine_->last_error();
    EXPECT_EQ(engine_->page_table_kind(), c.kind) << c.name;
    EXPECT_EQ(host_.reported_result.pageTableKind, c.kind) << c.name;
    EXPECT_EQ(Totals().programs, kPretestPrograms + kBlocks * c.pages_written) << c.name;
    CloseDrives();
  }
}

TEST_F(WriteModesFlowTest, LevelTablesDecideThePagesWritten) {
  const struct {
    const char* name;
    uint8_t level;
    uint8_t quick_mode;
    uint16_t partial_pages;
    uint16_t trim_mb;
    uint32_t error;
    uint32_t pages_written;
  } cases[] = {
      {"force half capacity: group A", SORTING_LEVEL_FORCE_HALF_CAPACITY, 0, 0, 0, 0, kGroupAPages},
      // 16 blocks of 2 KiB pages: 2 MB take 64 pages a block, the last of group B.
      {"level 8 keeps 64 pages", SORTING_LEVEL_8, 0, 0, 2, 0, kMlcPages - 64},
      {"level 8 past the block", SORTING_LEVEL_8, 0, 0, 5, SORTING_ERROR_SET_TABLE, 0},
      {"partial block: 7 group-A pages and the last page", SORTING_LEVEL_QUICK_SORTING, 4, 7, 0, 0,
       8},
      {"partial block past group A", SORTING_LEVEL_QUICK_SORTING, 4, 65, 0,
       SORTING_ERROR_QUICK_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    Open();
    SortingSettings settings = Settings(c.level);
    settings.quickSortingMode = c.quick_mode;
    settings.partialPages = c.partial_pages;
    settings.trimCapacity = c.trim_mb;
    const int done = engine_->Run(&settings);
    EXPECT_EQ(engine_->last_error(), c.error) << c.name;
    EXPECT_EQ(done, c.error == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(Totals().programs, kBlocks * c.pages_written) << c.name;
    CloseDrives();
  }
}

TEST_F(WriteModesFlowTest, EveryWriteModeWritesEveryPageOfEveryBlockOnce) {
  // 2,048 blocks: the run's list fills two block-list tables, in speed mode as 1,024 pairs.
  constexpr uint32_t kManyBlocks = 2048;
  constexpr uint32_t kPages = 4;
  config_.flash = sim::FlashGeometry{1, 1, 1, 1, kManyBlocks, kPages, 2048, 64};
  const struct {
    const char* name;
    uint8_t level;
    uint8_t mode_bits;
    uint32_t extra_pages;  // page 0 written once more after an erase
    uint32_t erases;
  } cases[] = {
      {"normal mode", SORTING_LEVEL_NORMAL, 0, 0, kManyBlocks},
      {"random block mode", SORTING_LEVEL_NORMAL2, 0, 0, kManyBlocks},
      {"random block mode in pairs", SORTING_LEVEL_NORMAL2, SORTING_MODE_BIT_SPEED, 0, kManyBlocks},
      {"normal page mode EX", SORTING_LEVEL_NORMAL3, 0, 1, 2 * kManyBlocks},
      {"random block page mode", SORTING_LEVEL_9, 0, 0, kManyBlocks},
  };
  for (const auto& c : cases) {
    Open();
    SortingSettings settings = Settings(c.level);
    settings.flashType = 0;  // no pairing: the pretest has nothing to do
    settings.modeBits = c.mode_bits;
    ASSERT_EQ(engine_->Run(&settings), 1) << c.name << ": " << engine_->last_error();
    const sim::NandTotals totals = Totals();
    EXPECT_EQ(totals.programs, kManyBlocks * (kPages + c.extra_pages)) << c.name;
    EXPECT_EQ(totals.erases, c.erases) << c.name;
    CloseDrives();
  }
}

TEST_F(WriteModesFlowTest, PageModesAfterTheGroupATableWriteOnlyGroupA) {
  config_.nand.disturbed_blocks = {{0, 0, 0}, {0, 0, 12}};
  Open();
  const SortingSettings settings = Settings(SORTING_LEVEL_9);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(engine_->page_table_kind(), 1u);
  EXPECT_EQ(Totals().programs, 4 * (kMlcPages + kGroupAPages) + kBlocks * kGroupAPages);
}

TEST_F(WriteModesFlowTest, FactoryMarkWritesTheEdgePagesOfTheRunsBadBlocks) {
  std::vector<uint8_t> bitmap(kBlocks / 8, 0);
  bitmap[0] = 1u << 2 | 1u << 5;  // blocks 2 and 5 bad
  const struct {
    const char* name;
    uint8_t level;
    uint32_t marked;
  } cases[] = {
      {"every block of the table", SORTING_LEVEL_NORMAL, 2},
      // The quick list is blocks 4-7: block 2 lies outside the run.
      {"the quick list only", SORTING_LEVEL_QUICK_SORTING, 1},
  };
  for (const auto& c : cases) {
    Open();
    SortingSettings settings = Settings(c.level);
    settings.sortingMode = SORTING_MODE_BLOCK;
    settings.quickStartBlock = 4;
    settings.quickNumber = 4;
    ASSERT_EQ(engine_->Run(&settings), 1) << c.name << ": " << engine_->last_error();
    const uint64_t programs = Totals().programs;
    host_.sequence.clear();
    ASSERT_TRUE(engine_->FactoryMark(0, 0, 0, bitmap.data(), bitmap.size()))
        << engine_->last_error();
    EXPECT_EQ(Totals().programs - programs, 4 * c.marked) << c.name;
    int reports = 0;
    for (const std::string& s : host_.sequence) reports += s == "S7";
    EXPECT_GE(reports, static_cast<int>(c.marked) + 1) << c.name;
    EXPECT_FALSE(engine_->FactoryMark(0, 0, 0, nullptr, 0));
    CloseDrives();
  }
}

class ReliableModeFlowTest : public WriteModesFlowTest {
 protected:
  static constexpr uint32_t kTlcPages = 12;
  ReliableModeFlowTest() {
    config_.flash = sim::FlashGeometry{1, 1, 1, 1, kBlocks, kTlcPages, 2048, 64};
  }
  SortingSettings TlcSettings() const {
    SortingSettings s = Settings(SORTING_LEVEL_NORMAL);
    s.tlc = 1;
    s.flashType = 0;
    return s;
  }
  // A two-plane TLC unit of 256 blocks of 66 pages whose SLC pass compares through the library;
  // the flash's defects are set before.
  SortingSettings OpenLibraryCompareRun();
};

TEST_F(ReliableModeFlowTest, SlcPassSortsOnePageInThreeThenTheTlcPassEveryBlock) {
  auto phases = std::make_unique<CapacityPhases>(700);
  const auto seen = phases->seen;
  Open(std::move(phases));
  SortingSettings settings = TlcSettings();
  settings.flashType = kMlcType;  // the SLC pass works without the pairing
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_NE((*seen)[0].mode_bits & SORTING_MODE_BIT_ONE_THIRD, 0);
  EXPECT_EQ((*seen)[0].flash_type, 0);
  EXPECT_EQ((*seen)[1].mode_bits & SORTING_MODE_BIT_ONE_THIRD, 0);
  EXPECT_EQ((*seen)[1].flash_type, kMlcType);
  const sim::NandTotals totals = Totals();
  // After the all-set block map the TLC pass reaches every block again.
  EXPECT_EQ(totals.erases, 2 * kBlocks);
  EXPECT_EQ(totals.programs, kBlocks * (kTlcPages / 3) + kBlocks * kTlcPages);
  EXPECT_EQ(host_.reported_result.capacity, 4000u);
}

TEST_F(ReliableModeFlowTest, NoSlcCapacityEndsTheRunBeforeTheTlcPass) {
  Open(std::make_unique<CapacityPhases>(0));
  const SortingSettings settings = TlcSettings();
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
  EXPECT_EQ(Totals().erases, kBlocks);
}

TEST_F(ReliableModeFlowTest, EightDiesByDieMakeFourDoubleUnits) {
  // Eight dies of 8 blocks: a table of 64 blocks; by die the pass sees four units of 16.
  config_.flash = sim::FlashGeometry{1, 1, 8, 1, 8, kTlcPages, 2048, 64};
  auto phases = std::make_unique<CapacityPhases>(100);
  const auto seen = phases->seen;
  Open(std::move(phases));
  SortingSettings settings = TlcSettings();
  settings.idbtByDie = 1;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  std::vector<uint16_t> bases;
  for (const CapacityPhases::Seen& s : *seen) {
    if ((s.mode_bits & SORTING_MODE_BIT_ONE_THIRD) == 0) continue;
    EXPECT_EQ(s.request.table_blocks, 16u);
    bases.push_back(s.request.block_base);
  }
  EXPECT_THAT(bases, ::testing::ElementsAre(0, 16, 32, 48));
}

// Eight dies of 1,000 blocks: a table of 8,168 blocks. The SLC pass widens the unit to two dies,
// 1,000 + 8,168 / 8 = 2,021 blocks every 2,048, and the TLC pass compares the same units (widening
// again from eight dies would give units of 2,024 that the SLC records do not match). Both passes
// erase and write every block of the chip.
TEST_F(ReliableModeFlowTest, BothPassesCompareTheUnitsTheSlcPassWidened) {
  constexpr uint32_t kDieBlocks = 1000;
  config_.flash = sim::FlashGeometry{1, 1, 8, 1, kDieBlocks, 3, 2048, 64};
  auto phases = std::make_unique<CapacityPhases>(100);
  const auto seen = phases->seen;
  Open(std::move(phases));
  SortingSettings settings = TlcSettings();
  settings.idbtByDie = 1;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  std::vector<std::pair<bool, uint16_t>> units;  // SLC pass, block base
  for (const CapacityPhases::Seen& s : *seen) {
    EXPECT_EQ(s.request.table_blocks, 2021u) << s.request.block_base;
    units.emplace_back((s.mode_bits & SORTING_MODE_BIT_ONE_THIRD) != 0, s.request.block_base);
  }
  EXPECT_THAT(units, ::testing::ElementsAre(std::pair{true, 0}, std::pair{true, 2048},
                                            std::pair{true, 4096}, std::pair{true, 6144},
                                            std::pair{false, 0}, std::pair{false, 2048},
                                            std::pair{false, 4096}, std::pair{false, 6144}));
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, 2 * 8 * kDieBlocks);
  EXPECT_EQ(totals.programs, 8 * kDieBlocks * (1 + 3));
}

// The library's read compare; the tables are kept, not written.
class LibraryComparePhases final : public LaterPhases {
 public:
  explicit LibraryComparePhases(CSortingEngine& engine) : engine_(engine) {}
  const char* name() const override { return "library read compare"; }
  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override {
    const uint32_t error = ReadCompareUnit(engine_, request, unit, capacity);
    if (error == SORTING_ERROR_NONE && unit->built()) *capacity += SummedGroups(unit->page());
    return error;
  }
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>*) override {
    return SORTING_ERROR_NONE;
  }

 private:
  CSortingEngine& engine_;
};

SortingSettings ReliableModeFlowTest::OpenLibraryCompareRun() {
  constexpr uint16_t kUnitBlocks = 256;
  constexpr uint32_t kPages = 66;
  config_.flash = sim::FlashGeometry{1, 1, 1, 2, kUnitBlocks, kPages, 8192, 1024};
  const std::string lock_folder = NewFolder();
  std::filesystem::create_directories(lock_folder);
  Open(std::make_unique<TablePhases>(0, 0));
  engine_->SetAnalysisLock(lock_folder, 10 * 60 * 1000);
  engine_->SetLaterPhases(std::make_unique<LibraryComparePhases>(*engine_));
  SortingSettings settings = testing::SmallDriveSettings(SORTING_LEVEL_NORMAL);
  settings.channels = settings.banks = 1;
  settings.pagesPerBlock = kPages;
  settings.physicalBlocks = settings.realPhysicalBlocks = kUnitBlocks;
  settings.spareSize = 1024;
  settings.tlc = 1;
  return settings;
}

TEST_F(ReliableModeFlowTest, LibraryReadCompareFilesTheSlcRecordsWithTheDrivesBadBlock) {
  config_.nand.factory_bad_blocks = {{0, 0, 7}};
  SortingSettings settings = OpenLibraryCompareRun();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(engine_->slc_1p_units().size(), 1u);
  ASSERT_EQ(engine_->slc_2p_units().size(), 1u);
  ASSERT_TRUE(engine_->slc_1p_units()[0].built());
  EXPECT_TRUE(idbt::BlockMarked(engine_->slc_1p_units()[0].page(), 7));
  EXPECT_FALSE(idbt::BlockMarked(engine_->slc_1p_units()[0].page(), 8));
  EXPECT_GT(host_.reported_result.capacity, 0u);
}

// The good plane is one byte: the bad-column sorting's choice until the analysis of a unit with a
// by-plane record (TLC, two planes) puts that record's plane byte in its place.
TEST_F(ReliableModeFlowTest, ByPlaneRecordReplacesTheBadColumnGoodPlane) {
  config_.nand.bad_columns = {{0, 0, 0, 100}, {0, 0, 0, 200}};  // plane 1 is the better one
  SortingSettings settings = OpenLibraryCompareRun();
  settings.sortingBadColumn = 1;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  const std::vector<BadColumnUnit>& units = engine_->bad_columns().units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].columns.size(), 2u);
  EXPECT_TRUE(units[1].columns.empty());
  ASSERT_EQ(engine_->slc_2p_units().size(), 1u);
  ASSERT_TRUE(engine_->slc_2p_units()[0].built());
  const uint8_t plane_byte = engine_->slc_2p_units()[0].record[49];
  EXPECT_NE(plane_byte, 1);
  EXPECT_EQ(engine_->bad_columns().good_plane(), plane_byte);
  uint8_t parity = 0xEE;
  EXPECT_EQ(CSortingEngine::OnSortingLogEvent(1, &parity, engine_.get()), 1);
  EXPECT_EQ(parity, plane_byte);
}

}  // namespace
}  // namespace sorting
