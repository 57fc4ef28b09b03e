// A whole sorting run on simulated drives with the library's own phases: the drive sorts its
// flash, the sorting log library analyses every unit, and the engine writes each unit's initial
// bad-block tables into the unit's flash. The test then reads the table blocks back from the
// flash, as the table builder does, and compares each bitmap with the drive's bad blocks and the
// blocks each level puts out of use, for every level on SLC, MLC and TLC flash of one or two
// channels, one to four banks and one to four dies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "badcolumn/bct_page.h"
#include "defect_decoder/test_defect_table.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "nand_array.h"
#include "nand_table_host.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "readcompare/analysis_state.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/module_image.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using testing::NandTableHost;

constexpr uint16_t kPages = 64;
constexpr uint16_t kBlocks = 128;
constexpr uint16_t kPageSize = 8192;
constexpr uint16_t kSectors = kPageSize / 512;
constexpr uint16_t kQuickStart = 64;

// The flash of a simulated drive and how the run sorts it.
struct Flash {
  uint8_t type;  // the page-pairing rule: 0 SLC, 1 MLC
  uint8_t tlc;
  uint32_t channels;
  uint32_t banks;
  uint32_t dies;
  bool by_die;     // one table per die
  uint8_t mode;    // SORTING_MODE_PAGE or SORTING_MODE_BLOCK
  uint8_t planes;  // as the settings give them; the simulated chips have two
};

// A drive maker's defect table in page 0 of a block, naming the unit's bad blocks.
struct VendorTable {
  uint32_t channel;
  uint32_t bank;
  uint32_t block;
  std::vector<uint16_t> bad;
};

struct DriveCase {
  const char* what;
  uint8_t level;
  Flash flash;
  // Factory bad blocks: {channel, bank, block}, the block counted through the dies of the chip
  // enable as the flash counts them.
  std::vector<sim::NandBlockAddress> bad;
  uint8_t scan_option85;
  std::vector<sim::NandBadColumn> bad_columns;
  std::vector<VendorTable> vendor_tables;
};

// A failing case names itself rather than dumping its bytes.
void PrintTo(const DriveCase& c, std::ostream* os) {
  *os << c.what;
}

constexpr Flash kSlc{0, 0, 1, 2, 1, false, SORTING_MODE_BLOCK, 2};
constexpr Flash kTlc{1, 1, 1, 2, 1, false, SORTING_MODE_BLOCK, 2};

class SortingEndToEndTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  // A drive running a downloaded module that offers the sorting firmware and module NAND.
  void Open(const DriveCase& c) {
    sim::DriveConfig config;
    const Flash& f = c.flash;
    config.flash.channels = f.channels;
    config.flash.chip_enables = f.banks;
    config.flash.dies = f.dies;
    config.flash.blocks = kBlocks;
    config.flash.pages_per_block = kPages;
    config.flash.page_size = kPageSize;
    config.flash.spare_size = 1024;
    config.nand.factory_bad_blocks = c.bad;
    config.nand.bad_columns = c.bad_columns;
    const std::string folder = CreateDrive(config);
    if (!c.vendor_tables.empty()) {
      std::string why;
      std::unique_ptr<sim::NandArray> array =
          sim::NandArray::Open(folder, config.flash, config.nand, &why);
      ASSERT_NE(array, nullptr) << why;
      for (const VendorTable& t : c.vendor_tables) {
        ASSERT_EQ(array->Program({{t.channel, t.bank, t.block}, 0}, 0,
                                 test_table::FlashPage(t.bad, kPageSize)),
                  sim::NandOutcome::kDone);
      }
    }
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(sim::MakeModuleImage({"INQU", "SORT", "NAND"}, 1, 256, &image, &reason)) << reason;
    sim::ModuleImageInfo info;
    ASSERT_TRUE(sim::RecogniseModuleImage(image, &info, &reason)) << reason;
    ASSERT_TRUE(sim::UpdateDriveState(
        folder,
        [&](sim::DriveState& state, std::string*) {
          state.controller_state = sim::ControllerState::kExecuteFirmware;
          state.execute.downloaded = info;
          state.execute.started = info;
          return true;
        },
        &reason))
        << reason;
    drive_ = platform::OpenDrive(("sim:" + folder).c_str());
    ASSERT_NE(drive_, nullptr);
    host_ = std::make_unique<NandTableHost>(drive_, kBlocks, f.dies, kPageSize);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&NandTableHost::Event, host_.get());
    engine_->RegisterStatusFunction(&NandTableHost::Status, host_.get());
    const std::string lock = NewFolder();
    std::filesystem::create_directories(lock);
    engine_->SetAnalysisLock(lock, AnalysisState::kDefaultLockTimeoutMs);
  }

  static SortingSettings Settings(const DriveCase& c) {
    SortingSettings s = testing::SmallDriveSettings(c.level);
    const Flash& f = c.flash;
    s.channels = static_cast<uint8_t>(f.channels);
    s.banks = static_cast<uint8_t>(f.banks);
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = kBlocks;
    s.pageSize = kPageSize;
    s.spareSize = 1024;
    s.flashType = f.type;
    s.tlc = f.tlc;
    s.diesPerCE = s.realDiesPerCE = static_cast<uint8_t>(f.dies);
    s.idbtByDie = f.by_die ? 1 : 0;
    s.sortingBadColumn = c.bad_columns.empty() ? 0 : 1;
    s.sortingMode = f.mode;
    s.scanOption85 = c.scan_option85;
    s.planes = f.planes;
    // Quick sorting tests the second half of each unit.
    s.quickStartBlock = kQuickStart;
    s.quickNumber = kBlocks - kQuickStart;
    // The analysis by plane pairs the blocks of two planes; three planes are analysed by block.
    s.forceOnePg = f.planes == 3 ? 1 : 0;
    return s;
  }

  platform::testing::InstalledFakeClock clock_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<NandTableHost> host_;
  std::unique_ptr<CSortingEngine> engine_;
};

class SortingLevelTest : public SortingEndToEndTest,
                         public ::testing::WithParamInterface<DriveCase> {};

// TLC flash has no levels 2, 3 and 8 of its own: it sorts them as level 0, level 9 as level 1.
uint8_t RecordedLevel(uint8_t level, bool tlc) {
  if (!tlc) return level;
  switch (level) {
    case SORTING_LEVEL_NORMAL3:
    case SORTING_LEVEL_FORCE_HALF_CAPACITY:
    case SORTING_LEVEL_8:
      return SORTING_LEVEL_NORMAL;
    case SORTING_LEVEL_9:
      return SORTING_LEVEL_NORMAL2;
    default:
      return level;
  }
}

std::set<uint32_t> Marked(const uint8_t* header, uint32_t blocks) {
  std::set<uint32_t> marked;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (idbt::BlockMarked(header, b)) marked.insert(b);
  }
  return marked;
}

TEST_P(SortingLevelTest, TablesOnFlashHoldTheInjectedBadBlocksAndTheTableBlocks) {
  const DriveCase& c = GetParam();
  const Flash& f = c.flash;
  Open(c);
  const SortingSettings settings = Settings(c);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_GT(uint32_t{engine_->result().capacity}, 0u);  // a copy: the record is packed

  // The writer erased each unit's two table blocks, units in channel, bank, die order; a die's
  // blocks are counted from the die's base (its first block in the chip enable's numbering).
  const uint32_t dies = f.by_die ? f.dies : 1;
  const uint32_t unit_blocks = f.by_die ? kBlocks : kBlocks * f.dies;
  ASSERT_EQ(host_->erased.size(), 2u * f.channels * f.banks * dies);
  size_t next = 0;
  for (uint32_t channel = 0; channel < f.channels; ++channel) {
    for (uint32_t bank = 0; bank < f.banks; ++bank) {
      for (uint32_t die = 0; die < dies; ++die) {
        SCOPED_TRACE("channel " + std::to_string(channel) + " bank " + std::to_string(bank) +
                     " die " + std::to_string(die));
        const uint32_t base = die * kBlocks;  // 128 blocks: a power of two, no gap
        std::set<uint32_t> injected;
        for (const sim::NandBlockAddress& b : c.bad) {
          if (b.channel == channel && b.chip_enable == bank && b.block >= base &&
              b.block < base + unit_blocks) {
            injected.insert(b.block - base);
          }
        }
        const uint32_t table_blocks[] = {host_->erased[next] - base,
                                         host_->erased[next + 1] - base};
        next += 2;
        std::set<uint32_t> expected = injected;
        // A drive maker's table names bad blocks and is in a bad block itself.
        for (const VendorTable& t : c.vendor_tables) {
          if (t.channel != channel || t.bank != bank || t.block < base ||
              t.block >= base + unit_blocks) {
            continue;
          }
          expected.insert(t.block - base);
          for (uint16_t b : t.bad) expected.insert(b);
        }
        // Quick sorting leaves the blocks outside its list out of use.
        if (c.level == SORTING_LEVEL_QUICK_SORTING) {
          for (uint32_t b = 0; b < kQuickStart; ++b) expected.insert(b);
        }
        // Blocks of a third plane, which the chips lack, are out of use.
        if (f.planes == 3) {
          for (uint32_t b = 3; b < unit_blocks; b += 4) expected.insert(b);
        }
        for (uint32_t b : table_blocks) {
          EXPECT_EQ(injected.count(b), 0u) << "table block " << b << " is a bad block";
          expected.insert(b);
          // A TLC block pairs with its neighbour; the pair goes out of use together.
          if (f.tlc != 0) expected.insert(b % 2 == 0 ? b + 1 : b - 1);
        }
        for (uint32_t block : table_blocks) {
          // The 1P header on the first good page (every page is good here), then the 2P header
          // that the 1P header places.
          std::vector<uint8_t> header;
          ASSERT_TRUE(host_->ReadPage(static_cast<int>(channel), static_cast<int>(bank),
                                      base + block, 0, &header));
          ASSERT_EQ(std::string(header.begin(), header.begin() + 4), "IDBT") << "block " << block;
          EXPECT_EQ(platform::GetBe16(header.data() + idbt::kHeaderPageAddress), 0);
          EXPECT_EQ((std::set<uint32_t>{platform::GetBe16(header.data() + idbt::kIdbt1pBlock),
                                        platform::GetBe16(header.data() + idbt::kSoftEccBlock)}),
                    (std::set<uint32_t>{table_blocks[0], table_blocks[1]}));
          EXPECT_TRUE(idbt::ChecksumValid(header.data()));
          EXPECT_EQ(platform::GetBe16(header.data() + idbt::kTotalBlocks), unit_blocks);
          EXPECT_EQ(Marked(header.data(), unit_blocks), expected) << "1P, block " << block;
          EXPECT_EQ(platform::GetBe16(header.data() + idbt::kBadBlocks), expected.size());
          EXPECT_EQ(platform::GetBe16(header.data() + idbt::kGoodBlocks),
                    unit_blocks - expected.size());
          EXPECT_EQ(header[idbt::kSortingLevel], RecordedLevel(c.level, f.tlc != 0));
          EXPECT_EQ(header[idbt::kSortingFlags] & idbt::kSortingFlagByDie,
                    f.by_die ? idbt::kSortingFlagByDie : 0);
          std::vector<uint8_t> header_2p;
          ASSERT_TRUE(host_->ReadPage(
              static_cast<int>(channel), static_cast<int>(bank), base + block,
              platform::GetBe16(header.data() + idbt::k2pHeaderPageAddress), &header_2p));
          ASSERT_EQ(std::string(header_2p.begin(), header_2p.begin() + 4), "IDBT");
          EXPECT_TRUE(idbt::ChecksumValid(header_2p.data()));
          EXPECT_EQ(Marked(header_2p.data(), unit_blocks), expected) << "2P, block " << block;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SortingLevelTest,
    ::testing::Values(
        DriveCase{"normal SLC",
                  SORTING_LEVEL_NORMAL,
                  kSlc,
                  {{0, 0, 5}, {0, 1, 0}, {0, 1, 77}},
                  0,
                  {},
                  {}},
        DriveCase{"normal MLC two channels",
                  SORTING_LEVEL_NORMAL,
                  {1, 0, 2, 1, 1, false, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 3}, {1, 0, 100}, {1, 0, 101}},
                  0,
                  {},
                  {}},
        DriveCase{"normal MLC two channels of two banks",
                  SORTING_LEVEL_NORMAL,
                  {1, 0, 2, 2, 1, false, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 0}, {0, 0, 1}, {0, 1, 127}, {1, 0, 64}, {1, 1, 2}, {1, 1, 9}},
                  0,
                  {},
                  {}},
        DriveCase{"two dies, one table per die",
                  SORTING_LEVEL_NORMAL,
                  {1, 0, 1, 2, 2, true, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 3}, {0, 0, 130}, {0, 1, 255}},
                  0,
                  {},
                  {}},
        DriveCase{"two dies, one table per chip enable",
                  SORTING_LEVEL_NORMAL,
                  {0, 0, 1, 1, 2, false, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 200}, {0, 0, 7}},
                  0,
                  {},
                  {}},
        DriveCase{"normal SLC page mode",
                  SORTING_LEVEL_NORMAL,
                  {0, 0, 1, 2, 1, false, SORTING_MODE_PAGE, 2},
                  {{0, 0, 5}, {0, 1, 77}},
                  0,
                  {},
                  {}},
        DriveCase{"normal2 MLC",
                  SORTING_LEVEL_NORMAL2,
                  {1, 0, 1, 2, 1, false, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 12}, {0, 1, 90}},
                  0,
                  {},
                  {}},
        DriveCase{"normal2 MLC page mode four dies",
                  SORTING_LEVEL_NORMAL2,
                  {1, 0, 1, 1, 4, true, SORTING_MODE_PAGE, 2},
                  {{0, 0, 1}, {0, 0, 300}, {0, 0, 511}},
                  0,
                  {},
                  {}},
        DriveCase{"normal3 SLC four banks",
                  SORTING_LEVEL_NORMAL3,
                  {0, 0, 1, 4, 1, false, SORTING_MODE_BLOCK, 2},
                  {{0, 0, 2}, {0, 2, 40}, {0, 3, 127}},
                  0,
                  {},
                  {}},
        DriveCase{"normal3 MLC page mode two channels of four banks of two dies",
                  SORTING_LEVEL_NORMAL3,
                  {1, 0, 2, 4, 2, false, SORTING_MODE_PAGE, 2},
                  {{0, 0, 129}, {0, 3, 17}, {1, 1, 250}, {1, 2, 0}},
                  0,
                  {},
                  {}},
        DriveCase{"TLC AB capacity MLC page mode two channels",
                  SORTING_LEVEL_TLC_AB_CAPACITY,
                  {1, 0, 2, 1, 1, false, SORTING_MODE_PAGE, 2},
                  {},
                  0,
                  {},
                  {{0, 0, 105, {1, 2}}, {1, 0, 127, {64}}}},
        DriveCase{"force half capacity MLC",
                  SORTING_LEVEL_FORCE_HALF_CAPACITY,
                  {1, 0, 1, 2, 1, false, SORTING_MODE_PAGE, 2},
                  {{0, 0, 6}, {0, 1, 60}},
                  0,
                  {},
                  {}},
        DriveCase{"quick sorting SLC",
                  SORTING_LEVEL_QUICK_SORTING,
                  kSlc,
                  {{0, 0, 3}, {0, 1, 90}},
                  0,
                  {},
                  {}},
        DriveCase{"scan initial defect SLC",
                  SORTING_LEVEL_SCAN_INITIAL_DEFECT,
                  kSlc,
                  {{0, 0, 8}, {0, 1, 100}},
                  0xC0,
                  {},
                  {}},
        DriveCase{"scan initial defect three planes",
                  SORTING_LEVEL_SCAN_INITIAL_DEFECT,
                  {0, 0, 1, 1, 1, false, SORTING_MODE_BLOCK, 3},
                  {{0, 0, 8}, {0, 0, 21}},
                  0xC0,
                  {},
                  {}},
        DriveCase{"TLC AB capacity vendor tables",
                  SORTING_LEVEL_TLC_AB_CAPACITY,
                  kTlc,
                  {},
                  0,
                  {},
                  {{0, 0, 101, {7, 50}}, {0, 0, 120, {9}}, {0, 1, 110, {3}}}},
        DriveCase{"normal TLC", SORTING_LEVEL_NORMAL, kTlc, {{0, 0, 4}, {0, 1, 81}}, 0, {}, {}},
        DriveCase{"normal2 TLC two channels",
                  SORTING_LEVEL_NORMAL2,
                  {1, 1, 2, 1, 1, false, SORTING_MODE_BLOCK, 2},
                  {{1, 0, 20}},
                  0,
                  {},
                  {}},
        DriveCase{"force half capacity TLC",
                  SORTING_LEVEL_FORCE_HALF_CAPACITY,
                  {1, 1, 1, 1, 1, false, SORTING_MODE_PAGE, 2},
                  {{0, 0, 70}},
                  0,
                  {},
                  {}},
        DriveCase{"level 8 MLC",
                  SORTING_LEVEL_8,
                  {1, 0, 1, 2, 1, false, SORTING_MODE_PAGE, 2},
                  {{0, 0, 9}},
                  0,
                  {},
                  {}},
        DriveCase{"level 9 MLC two channels",
                  SORTING_LEVEL_9,
                  {1, 0, 2, 1, 1, false, SORTING_MODE_BLOCK, 2},
                  {{1, 0, 33}},
                  0,
                  {},
                  {}}),
    [](const ::testing::TestParamInfo<DriveCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// With the bad-column sorting the 2P table names the page of the unit's BCT page, which lists
// the columns found on each plane.
TEST_F(SortingEndToEndTest, BadColumnPageIsWrittenWhereTheTableNamesIt) {
  const DriveCase c{"bad columns",
                    SORTING_LEVEL_NORMAL,
                    kSlc,
                    {{0, 1, 4}},
                    0,
                    {{0, 0, 0, 100}, {0, 0, 1, 8300}, {0, 1, 1, 5}},
                    {}};
  Open(c);
  const SortingSettings settings = Settings(c);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  const std::vector<BctPlaneLists> expected = {{{100}, {8300}}, {{}, {5}}};
  ASSERT_EQ(host_->erased.size(), 4u);
  for (uint32_t bank = 0; bank < 2; ++bank) {
    for (uint32_t block : {host_->erased[2 * bank], host_->erased[2 * bank + 1]}) {
      SCOPED_TRACE("bank " + std::to_string(bank) + " block " + std::to_string(block));
      std::vector<uint8_t> header, header_2p, bct;
      ASSERT_TRUE(host_->ReadPage(0, static_cast<int>(bank), block, 0, &header));
      ASSERT_TRUE(host_->ReadPage(0, static_cast<int>(bank), block,
                                  platform::GetBe16(header.data() + idbt::k2pHeaderPageAddress),
                                  &header_2p));
      const uint16_t page = platform::GetBe16(header_2p.data() + idbt::kPlacements) / kSectors;
      EXPECT_GT(page, platform::GetBe16(header.data() + idbt::k2pHeaderPageAddress));
      ASSERT_TRUE(host_->ReadPage(0, static_cast<int>(bank), block, page, &bct));
      BctPlaneLists lists;
      ASSERT_EQ(ParseBctPage(bct.data(), kBctPageBytes, &lists), BctParse::kOk);
      EXPECT_EQ(lists, expected[bank]);
      EXPECT_EQ(header[idbt::kSortingFlags] & idbt::kSortingFlagBadColumn,
                idbt::kSortingFlagBadColumn);
    }
  }
}

TEST_F(SortingEndToEndTest, EraseModeWritesNoTables) {
  const DriveCase c{"erase mode", SORTING_LEVEL_ERASE_MODE, kSlc, {{0, 0, 5}}, 0, {}, {}};
  Open(c);
  const SortingSettings settings = Settings(c);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_TRUE(host_->erased.empty());
  EXPECT_EQ(host_->page_writes, 0u);
  EXPECT_TRUE(host_->marks.empty());
}

}  // namespace
}  // namespace sorting
