// Levels 6 and 4 against a simulated drive in its sorting firmware: the initial-defect scan reads
// the drive's factory marks, the vendor defect table search decodes the tables a drive maker left
// in the flash, and each unit's initial bad-block table holds exactly what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "defect_decoder/test_defect_table.h"
#include "drive_totals.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "idbtwrite/idbt_writer.h"
#include "nand_array.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using testing::RecordingHost;

// Stands in for the table writer: keeps a copy of every unit's entry and ends the run there, so
// that the test reads the tables exactly as the scan built them.
class CapturedTables final : public LaterPhases {
 public:
  static constexpr uint32_t kStopped = SORTING_ERROR_PHASE_NOT_AVAILABLE;
  const char* name() const override { return "captured tables"; }
  uint32_t ReadCompare(const ReadCompareRequest&, UnitTable*, uint32_t*) override {
    ADD_FAILURE() << "the scan levels compare nothing";
    return SORTING_ERROR_READ_COMPARE;
  }
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>* units) override {
    ++calls;
    captured = *units;
    return kStopped;
  }
  std::vector<UnitTable> captured;
  int calls = 0;
};

// Stands in for the compare's verdict: marks the given blocks bad in each unit's table as the
// scan built it, then lets the engine's own table writer run.
class MarkedTables final : public LaterPhases {
 public:
  MarkedTables(CSortingEngine& engine, std::map<size_t, std::set<uint16_t>> bad)
      : engine_(engine), bad_(std::move(bad)) {}
  const char* name() const override { return "marked tables"; }
  uint32_t ReadCompare(const ReadCompareRequest&, UnitTable*, uint32_t*) override {
    ADD_FAILURE() << "the scan levels compare nothing";
    return SORTING_ERROR_READ_COMPARE;
  }
  uint32_t WriteTables(const SortingSettings& settings, std::vector<UnitTable>* units) override {
    for (const auto& [index, blocks] : bad_) {
      if (index >= units->size() || !(*units)[index].built()) {
        ADD_FAILURE() << "unit " << index << " has no table";
        continue;
      }
      for (uint16_t block : blocks) idbt::MarkBlock((*units)[index].record.data(), block);
    }
    return WriteInitialBadBlockTables(engine_, settings, units);
  }

 private:
  CSortingEngine& engine_;
  std::map<size_t, std::set<uint16_t>> bad_;
};

constexpr uint8_t kSortModuleIndex = 1;  // the sorting state lists INQU 0, SORT 1
constexpr uint32_t kBlocks = 128;
constexpr uint32_t kPages = 32;
constexpr uint32_t kPageSize = 8192;

// One channel, two banks, one die of 128 blocks of 32 pages of 8 KiB + 1 KiB.
class DefectScanFlowTest : public sim::testing::FlowTest {
 protected:
  DefectScanFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    config_.flash = sim::FlashGeometry{1, 2, 1, 2, kBlocks, kPages, kPageSize, 1024};
    host_.selector = kSortModuleIndex;
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Create() { folder_ = CreateDrive(config_); }
  void Open() {
    if (folder_.empty()) Create();
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
    phases_ = new CapturedTables();
    engine_->SetLaterPhases(std::unique_ptr<LaterPhases>(phases_));
  }

  // A drive maker's table in page 0 of `block` of bank `bank`, written before the drive opens.
  void WriteVendorTable(uint32_t bank, uint32_t block, const std::vector<uint16_t>& bad) {
    if (folder_.empty()) Create();
    std::string reason;
    std::unique_ptr<sim::NandArray> array =
        sim::NandArray::Open(folder_, config_.flash, config_.nand, &reason);
    ASSERT_NE(array, nullptr) << reason;
    ASSERT_EQ(array->Program({{0, bank, block}, 0}, 0, test_table::FlashPage(bad, kPageSize)),
              sim::NandOutcome::kDone);
  }

  static SortingSettings DriveSettings(uint8_t level) {
    SortingSettings s = testing::SmallDriveSettings(level);
    s.channels = 1;
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = kBlocks;
    s.pageSize = kPageSize;
    s.spareSize = 1024;
    return s;
  }

  // Runs to the table writing, where the stand-in ends the run with every unit's table kept.
  void RunToTables(const SortingSettings& settings) {
    EXPECT_EQ(engine_->Run(&settings), 0);
    EXPECT_EQ(engine_->last_error(), CapturedTables::kStopped);
    EXPECT_EQ(phases_->calls, 1);
  }

  // The blocks the table of unit `index` (channel, bank, die order) marks bad, less the blocks the
  // table itself takes (its 1P and soft-ECC blocks, named in its header).
  std::set<uint16_t> FoundBlocks(size_t index, uint32_t blocks = kBlocks) {
    std::set<uint16_t> found;
    if (index >= phases_->captured.size() || !phases_->captured[index].built()) {
      ADD_FAILURE() << "unit " << index << " has no table";
      return found;
    }
    const uint8_t* header = phases_->captured[index].page();
    const std::set<uint16_t> own = {platform::GetBe16(header + idbt::kIdbt1pBlock),
                                    platform::GetBe16(header + idbt::kSoftEccBlock)};
    for (uint32_t block = 0; block < blocks; ++block) {
      if (idbt::BlockMarked(header, block) && own.count(static_cast<uint16_t>(block)) == 0) {
        found.insert(static_cast<uint16_t>(block));
      }
    }
    return found;
  }

  sim::NandTotals Totals() { return DriveNandTotals(folder_); }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  RecordingHost host_;
  std::unique_ptr<CSortingEngine> engine_;
  CapturedTables* phases_ = nullptr;  // owned by the engine
};

std::set<uint16_t> EveryFourthFrom3(uint32_t blocks) {
  std::set<uint16_t> out;
  for (uint32_t k = 3; k < blocks; k += 4) out.insert(static_cast<uint16_t>(k));
  return out;
}

std::set<uint16_t> Union(std::set<uint16_t> a, const std::set<uint16_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The scan reads the pages the options name, on the drive's marked pages, and each unit's table
// holds that unit's factory bad blocks: none of the other unit's, none from an earlier unit.
TEST_F(DefectScanFlowTest, ScanFindsTheMarksOnThePagesTheOptionsName) {
  struct Case {
    const char* what;
    uint32_t mark_pages;
    uint8_t options;
    uint8_t tlc;
    uint8_t planes;
    bool found;
  };
  const Case cases[] = {
      {"marks on pages 0 and 1, scanned there", sim::choice::kNandMarkFirstPages, 0xC0, 0, 2, true},
      {"marks on the last pages, scanned first", sim::choice::kNandMarkLastPages, 0xC0, 0, 2,
       false},
      {"marks on the last pages, scanned there", sim::choice::kNandMarkLastPages, 0x30, 0, 2, true},
      {"TLC: the last word line", sim::choice::kNandMarkLastPages, 0x20, 1, 2, true},
      {"three planes", sim::choice::kNandMarkFirstPages, 0xC0, 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config_.nand.bad_block_mark_pages = c.mark_pages;
    config_.nand.factory_bad_blocks = {{0, 0, 5}, {0, 0, 77}, {0, 1, 12}};
    folder_.clear();
    Open();
    SortingSettings settings = DriveSettings(SORTING_LEVEL_SCAN_INITIAL_DEFECT);
    settings.scanOption85 = c.options;
    settings.tlc = c.tlc;
    settings.planes = c.planes;
    // The analysis by plane pairs the blocks of two planes; three planes are analysed by block.
    settings.forceOnePg = c.planes == 3 ? 1 : 0;
    RunToTables(settings);
    const std::set<uint16_t> planes =
        c.planes == 3 ? EveryFourthFrom3(kBlocks) : std::set<uint16_t>{};
    const std::set<uint16_t> bank0 = c.found ? std::set<uint16_t>{5, 77} : std::set<uint16_t>{};
    const std::set<uint16_t> bank1 = c.found ? std::set<uint16_t>{12} : std::set<uint16_t>{};
    EXPECT_EQ(FoundBlocks(0), Union(bank0, planes));
    EXPECT_EQ(FoundBlocks(1), Union(bank1, planes));
    CloseDrives();
    drive_ = nullptr;
  }
}

// Level 6 neither writes nor compares: the scan reads marks only, and without scan option bit 0
// nothing is erased.
TEST_F(DefectScanFlowTest, ScanTouchesNoCell) {
  config_.nand.factory_bad_blocks = {{0, 1, 40}};
  Open();
  SortingSettings settings = DriveSettings(SORTING_LEVEL_SCAN_INITIAL_DEFECT);
  settings.scanOption85 = 0xC0;
  RunToTables(settings);
  const sim::NandTotals totals = Totals();
  EXPECT_EQ(totals.erases, 0u);
  EXPECT_EQ(totals.programs, 0u);
  EXPECT_EQ(FoundBlocks(1), (std::set<uint16_t>{40}));
  EXPECT_EQ(std::count(host_.sequence.begin(), host_.sequence.end(), "S10"), 1);
}

// With the IDBT by die each die of a chip enable is a unit of its own, scanned from its first
// block, its blocks counted from 0.
TEST_F(DefectScanFlowTest, ScanByDieGivesEachDieItsOwnTable) {
  config_.flash = sim::FlashGeometry{1, 1, 2, 2, 100, kPages, kPageSize, 1024};
  config_.nand.factory_bad_blocks = {{0, 0, 7}, {0, 0, 100 + 9}};
  Open();
  SortingSettings settings = DriveSettings(SORTING_LEVEL_SCAN_INITIAL_DEFECT);
  settings.banks = 1;
  settings.physicalBlocks = settings.realPhysicalBlocks = 100;
  settings.diesPerCE = settings.realDiesPerCE = 2;
  settings.idbtByDie = 1;
  settings.scanOption85 = 0xC0;
  RunToTables(settings);
  ASSERT_EQ(phases_->captured.size(), 2u);
  EXPECT_EQ(FoundBlocks(0, 100), (std::set<uint16_t>{7}));
  EXPECT_EQ(FoundBlocks(1, 100), (std::set<uint16_t>{9}));
}

// Each step of the scans that fails ends the run with its own code, before any table is
// written.
TEST_F(DefectScanFlowTest, FailedScanStepsEndTheRunWithTheirCodes) {
  using sim::FaultRule;
  const auto device_fails = [](uint8_t function, uint32_t skip) {
    FaultRule rule;
    rule.tag = "SORT";
    rule.function = function;
    rule.os_error = platform::error::kGenFailure;
    rule.skip = skip;
    return rule;
  };
  struct Case {
    const char* what;
    uint8_t level;
    std::vector<FaultRule> faults;
    bool refuse_status;
    uint32_t error;
  };
  const Case cases[] = {
      {"status 10 refused",
       SORTING_LEVEL_SCAN_INITIAL_DEFECT,
       {},
       true,
       SORTING_ERROR_STATUS_FUNCTION},
      // The block map goes first; the page list is the second table.
      {"page list",
       SORTING_LEVEL_SCAN_INITIAL_DEFECT,
       {device_fails(13, 1)},
       false,
       SORTING_ERROR_SET_TABLE},
      {"scan",
       SORTING_LEVEL_SCAN_INITIAL_DEFECT,
       {device_fails(10, 0)},
       false,
       SORTING_ERROR_ERASE},
      {"result",
       SORTING_LEVEL_SCAN_INITIAL_DEFECT,
       {device_fails(6, 0)},
       false,
       SORTING_ERROR_GET_RESULT},
      {"status 10 refused at level 4",
       SORTING_LEVEL_TLC_AB_CAPACITY,
       {},
       true,
       SORTING_ERROR_STATUS_FUNCTION},
      {"page read",
       SORTING_LEVEL_TLC_AB_CAPACITY,
       {device_fails(9, 3)},
       false,
       SORTING_ERROR_DEFECT_TABLE_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config_.faults = c.faults;
    folder_.clear();
    Open();
    host_.refused_status.clear();
    if (c.refuse_status) host_.refused_status = {SORTING_STATUS_DEFECT_SCAN};
    SortingSettings settings = DriveSettings(c.level);
    settings.scanOption85 = 0xC0;
    EXPECT_EQ(engine_->Run(&settings), 0);
    EXPECT_EQ(engine_->last_error(), c.error);
    EXPECT_EQ(phases_->calls, 0);
    CloseDrives();
    drive_ = nullptr;
  }
}

// Level 4: the tables found in page 0 of blocks 100 on name the bad blocks; the table blocks
// themselves (and on a pseudo-plane flash their partners) are bad too. The decoder is found in
// IDBTLibrary beside the program.
TEST_F(DefectScanFlowTest, VendorTablesNameTheBadBlocksOfEachUnit) {
  for (const bool pseudo : {false, true}) {
    SCOPED_TRACE(pseudo ? "pseudo-plane" : "two planes");
    folder_.clear();
    WriteVendorTable(0, 101, {7, 50});
    WriteVendorTable(0, 120, {9});
    WriteVendorTable(1, 110, {3, 110});
    Open();
    SortingSettings settings = DriveSettings(SORTING_LEVEL_TLC_AB_CAPACITY);
    if (pseudo) settings.planes = 2 | SORTING_PLANES_PSEUDO;
    RunToTables(settings);
    if (pseudo) {
      EXPECT_EQ(FoundBlocks(0), (std::set<uint16_t>{7, 9, 50, 100, 101, 120, 121}));
      EXPECT_EQ(FoundBlocks(1), (std::set<uint16_t>{3, 110, 111}));
    } else {
      EXPECT_EQ(FoundBlocks(0), (std::set<uint16_t>{7, 9, 50, 101, 120}));
      EXPECT_EQ(FoundBlocks(1), (std::set<uint16_t>{3, 110}));
    }
    // Page 0 of every candidate block of both units was read, nothing written or erased.
    const sim::NandTotals totals = Totals();
    EXPECT_EQ(totals.reads, 2u * (kBlocks - 100));
    EXPECT_EQ(totals.programs, 3u);  // the tables the test wrote
    EXPECT_EQ(totals.erases, 0u);
    CloseDrives();
    drive_ = nullptr;
  }
}

// After the third table the unit's search stops: a fourth table is neither read nor used.
TEST_F(DefectScanFlowTest, ThreeTablesEndTheSearchOfAUnit) {
  WriteVendorTable(0, 100, {1});
  WriteVendorTable(0, 102, {2});
  WriteVendorTable(0, 104, {3});
  WriteVendorTable(0, 106, {4});
  WriteVendorTable(1, 127, {5});
  Open();
  const SortingSettings settings = DriveSettings(SORTING_LEVEL_TLC_AB_CAPACITY);
  RunToTables(settings);
  EXPECT_EQ(FoundBlocks(0), (std::set<uint16_t>{1, 2, 3, 100, 102, 104}));
  EXPECT_EQ(FoundBlocks(1), (std::set<uint16_t>{5, 127}));
  EXPECT_EQ(Totals().reads, 5u + (kBlocks - 100));
}

TEST_F(DefectScanFlowTest, VendorTableSearchFailuresHaveTheirCodes) {
  platform::testing::TempFolder empty;
  struct Case {
    const char* what;
    std::string decoder_folder;  // empty: beside the program
    uint16_t blocks;
    uint8_t real_dies;
    bool table_in_bank1;
    uint32_t error;
    uint64_t reads;
  };
  const Case cases[] = {
      {"no decoder", empty.path(), kBlocks, 1, true, SORTING_ERROR_DEFECT_DECODER, 0},
      {"decoder without its entry", TEST_NO_ENTRY_DECODER_FOLDER, kBlocks, 1, true,
       SORTING_ERROR_DEFECT_DECODER, 0},
      {"a unit without a table", "", kBlocks, 1, false, SORTING_ERROR_NO_DEFECT_TABLE,
       2 * (kBlocks - 100)},
      {"100 blocks hold no candidate", "", 100, 1, true, SORTING_ERROR_NO_DEFECT_TABLE, 0},
      {"two dies of fewer than 200 blocks", "", kBlocks, 2, true, SORTING_ERROR_INVALID_SETTINGS,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.clear();
    WriteVendorTable(0, 100, {1});
    if (c.table_in_bank1) WriteVendorTable(1, 100, {1});
    const uint64_t written_reads = Totals().reads;
    Open();
    engine_->SetDefectDecoderFolder(c.decoder_folder);
    SortingSettings settings = DriveSettings(SORTING_LEVEL_TLC_AB_CAPACITY);
    settings.realPhysicalBlocks = c.blocks;
    settings.realDiesPerCE = c.real_dies;
    EXPECT_EQ(engine_->Run(&settings), 0);
    EXPECT_EQ(engine_->last_error(), c.error);
    EXPECT_EQ(Totals().reads - written_reads, c.reads);
    EXPECT_EQ(phases_->calls, 0);
    CloseDrives();
    drive_ = nullptr;
  }
}

// The factory mark writes the first two and the last two pages of every block a unit's table
// marks bad, and nothing else; a later scan of the drive reads those marks on either end.
TEST_F(DefectScanFlowTest, FactoryMarkedBlocksAreFoundByALaterScan) {
  const std::map<size_t, std::set<uint16_t>> bad = {{0, {5, 77}}, {1, {12, kBlocks - 1}}};
  Open();
  engine_->SetLaterPhases(std::make_unique<MarkedTables>(*engine_, bad));
  phases_ = nullptr;  // replaced
  engine_->SetFactoryMark(1);
  SortingSettings settings = DriveSettings(SORTING_LEVEL_SCAN_INITIAL_DEFECT);
  settings.scanOption85 = 0xC0;
  settings.sortingOption = SORTING_OPTION_NO_IDBT_WRITE;  // only the marks reach the flash
  const uint64_t programs_before = Totals().programs;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(Totals().programs - programs_before, 4u * 4u);
  CloseDrives();
  drive_ = nullptr;

  {
    std::string reason;
    std::unique_ptr<sim::NandArray> array =
        sim::NandArray::Open(folder_, config_.flash, config_.nand, &reason);
    ASSERT_NE(array, nullptr) << reason;
    auto first_byte = [&](uint32_t bank, uint32_t block, uint32_t page) {
      uint8_t value = 0;
      std::vector<uint32_t> failed;
      EXPECT_EQ(
          array->Read({{0, bank, block}, page}, 0, true, std::span<uint8_t>(&value, 1), &failed),
          sim::NandOutcome::kDone);
      return value;
    };
    for (const auto& [bank, blocks] : bad) {
      for (uint16_t block : blocks) {
        for (uint32_t page = 0; page < kPages; ++page) {
          const bool marked = page < 2 || page >= kPages - 2;
          EXPECT_EQ(first_byte(static_cast<uint32_t>(bank), block, page), marked ? 0x0F : 0xFF)
              << "bank " << bank << " block " << block << " page " << page;
        }
      }
    }
    EXPECT_EQ(first_byte(0, 6, 0), 0xFF);  // a good block stays erased
  }

  const struct {
    const char* what;
    uint8_t options;
  } scans[] = {{"scanned on the first pages", 0xC0}, {"scanned on the last pages", 0x30}};
  for (const auto& scan : scans) {
    SCOPED_TRACE(scan.what);
    Open();
    SortingSettings again = DriveSettings(SORTING_LEVEL_SCAN_INITIAL_DEFECT);
    again.scanOption85 = scan.options;
    RunToTables(again);
    EXPECT_EQ(FoundBlocks(0), bad.at(0));
    EXPECT_EQ(FoundBlocks(1), bad.at(1));
    CloseDrives();
    drive_ = nullptr;
  }
}

}  // namespace
}  // namespace sorting
