// The initial bad-block tables written by a sorting run into a simulated drive: the host carries
// the table-page events out with module NAND, and the test reads the table blocks back from the
// flash and decodes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "idbtwrite/idbt_writer.h"
#include "nand_table_host.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/module_image.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using testing::NandTableHost;
using Unit = std::pair<int, int>;  // channel, bank

constexpr uint16_t kPages = 16;
constexpr uint16_t kBlocks = 64;
constexpr uint16_t kPageSize = 8192;  // over 4 KiB: every page buffer must be a whole page
constexpr uint16_t kSectors = kPageSize / 512;
constexpr uint32_t kUnitCapacity = 40 * 12 * kSectors;  // group 0: 40 blocks of 12 pages

// Where the synthetic tables place their pages inside the table block (page indexes).
constexpr uint16_t k1pPages[] = {0, 1, 2, 3};  // header, group 0, table pages 5 and 6
constexpr uint16_t k2pPages[] = {4, 5, 6, 7};  // the same of the 2P table
constexpr uint16_t kBadColumnPage = 8;

// Stands in for the read compare: every unit gets a result record of two tables whose bitmap
// holds the drive's injected bad blocks, with one page group and the table pages placed as the
// analysis places them; the table writing is the engine's own.
class SyntheticTables final : public LaterPhases {
 public:
  SyntheticTables(CSortingEngine& engine, std::map<Unit, std::set<uint16_t>> bad)
      : engine_(engine), bad_(std::move(bad)) {}
  const char* name() const override { return "synthetic tables"; }

  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override {
    unit->record.assign(idbt::kBadColumnOffset, 0);
    const std::set<uint16_t>& bad = bad_[{request.channel, request.bank}];
    for (size_t slot : {size_t{0}, idbt::kTable2pOffset}) {
      uint8_t* t = unit->record.data() + slot;
      const uint16_t* places = slot == 0 ? k1pPages : k2pPages;
      std::memcpy(t, "IDBTXXXX", 8);
      t[idbt::kLayoutVersion] = idbt::kLayoutVersionValue;
      t[idbt::kTableFlags] = 0x40;
      platform::PutBe16(t + idbt::kTotalBlocks, kBlocks);
      platform::PutBe16(t + idbt::kGoodBlocks, static_cast<uint16_t>(kBlocks - bad.size()));
      platform::PutBe16(t + idbt::kBadBlocks, static_cast<uint16_t>(bad.size()));
      platform::PutBe16(t + idbt::kPagesPerBlock, kPages);
      t[idbt::kSectorsPerPage] = kSectors;
      t[idbt::kPageGroupsInUse] = 1;
      uint8_t* g = t + idbt::kPageGroups;
      g[idbt::kGroupMarker] = 0xC0;
      g[idbt::kGroupKind] = 20;
      platform::PutBe16(g + idbt::kGroupMappingPage, places[1] * kSectors);
      platform::PutBe16(g + 8, 12);
      g[idbt::kGroupInUse] = 1;
      g[idbt::kGroupSectorsPerTablePage] = kSectors;
      platform::PutBe16(g + idbt::kGroupSectorByteCount, 4);
      platform::PutBe16(g + idbt::kGroupBlockTableOffset, 4 + kPages / 8);
      platform::PutLe32(g + idbt::kGroupCapacity, kUnitCapacity);
      platform::PutBe16(t + idbt::kTablePage5Address, places[2]);
      platform::PutBe16(t + idbt::kTablePage6Address, places[3]);
      platform::PutBe16(t + idbt::kHeaderPageAddress, places[0] * kSectors);
      platform::PutBe16(t + idbt::k2pHeaderPageAddress, k2pPages[0]);
      platform::PutBe16(t + idbt::kPlacements, kBadColumnPage * kSectors);
      // The table blocks: the first two good blocks.
      std::vector<uint16_t> good;
      for (uint16_t b = 0; b < kBlocks && good.size() < 2; ++b) {
        if (bad.count(b) == 0) good.push_back(b);
      }
      platform::PutBe16(t + idbt::kIdbt1pBlock, good[0]);
      platform::PutBe16(t + idbt::kSoftEccBlock, good[1]);
      for (uint16_t b : bad) idbt::MarkBlock(t, b);
      // A recognisable mapping page and further table pages.
      for (int p = 1; p < 7; ++p) {
        std::memset(t + idbt::kPageBytes * p + 64, 0x30 + p + (slot != 0 ? 8 : 0), 16);
      }
    }
    *capacity += kUnitCapacity;
    return SORTING_ERROR_NONE;
  }
  uint32_t WriteTables(const SortingSettings& settings, std::vector<UnitTable>* units) override {
    return WriteInitialBadBlockTables(engine_, settings, units);
  }

 private:
  CSortingEngine& engine_;
  std::map<Unit, std::set<uint16_t>> bad_;
};

class IdbtWriteFlowTest : public sim::testing::FlowTest {
 protected:
  IdbtWriteFlowTest() {
    clock_->SetLocalTime(2026, 12, 13, 1, 2, 3);
    config_.flash = sim::FlashGeometry{1, 2, 1, 2, kBlocks, kPages, kPageSize, 448};
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  // A drive running a downloaded module that offers the sorting firmware and module NAND.
  void Open(std::map<Unit, std::set<uint16_t>> bad) {
    const std::string folder = CreateDrive(config_);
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
    host_ = std::make_unique<NandTableHost>(drive_, kBlocks, 1, kPageSize);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&NandTableHost::Event, host_.get());
    engine_->RegisterStatusFunction(&NandTableHost::Status, host_.get());
    engine_->SetLaterPhases(std::make_unique<SyntheticTables>(*engine_, std::move(bad)));
  }

  static SortingSettings Settings() {
    SortingSettings s = testing::SmallDriveSettings(SORTING_LEVEL_NORMAL);
    s.channels = 1;
    s.banks = 2;
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = kBlocks;
    s.pageSize = kPageSize;
    s.spareSize = 448;
    s.eccBase = 1;  // eight 1 KiB code words fit the raw page
    s.sortingMode = SORTING_MODE_BLOCK;
    return s;
  }

  // The header page of a table read back from the flash.
  std::vector<uint8_t> TableHeader(int bank, uint16_t block, uint16_t page) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(host_->ReadPage(0, bank, block, page, &bytes));
    return bytes;
  }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<NandTableHost> host_;
  std::unique_ptr<CSortingEngine> engine_;
};

std::set<uint16_t> Bitmap(const uint8_t* header) {
  std::set<uint16_t> marked;
  for (uint16_t b = 0; b < kBlocks; ++b) {
    if (idbt::BlockMarked(header, b)) marked.insert(b);
  }
  return marked;
}

TEST_F(IdbtWriteFlowTest, EveryUnitsTablesDecodeFromFlashWithTheInjectedBlocksAndTheTableBlocks) {
  const std::map<Unit, std::set<uint16_t>> bad = {{{0, 0}, {0, 5, 63}}, {{0, 1}, {2, 3, 40}}};
  Open(bad);
  const SortingSettings settings = Settings();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();

  // Two units, two table blocks each: erased, marked, written, verified.
  EXPECT_EQ(host_->erased, (std::vector<uint32_t>{1, 2, 0, 1}));
  ASSERT_EQ(host_->marks.size(), 4u);
  for (const NandTableHost::Mark& mark : host_->marks) {
    EXPECT_EQ(mark.bytes, std::vector<uint8_t>(idbt::kMark, idbt::kMark + 12));
  }
  EXPECT_EQ(host_->soft_ecc_begins, 4u);
  const std::map<Unit, std::pair<uint16_t, uint16_t>> table_blocks = {{{0, 0}, {1, 2}},
                                                                      {{0, 1}, {0, 1}}};
  for (const auto& [unit, blocks] : table_blocks) {
    std::set<uint16_t> expected = bad.at(unit);
    expected.insert(blocks.first);
    expected.insert(blocks.second);
    for (uint16_t block : {blocks.first, blocks.second}) {
      for (uint16_t header_page : {k1pPages[0], k2pPages[0]}) {
        SCOPED_TRACE("bank " + std::to_string(unit.second) + " block " + std::to_string(block) +
                     " page " + std::to_string(header_page));
        const std::vector<uint8_t> header = TableHeader(unit.second, block, header_page);
        ASSERT_EQ(std::string(header.begin(), header.begin() + 4), "IDBT");
        EXPECT_TRUE(idbt::ChecksumValid(header.data()));
        EXPECT_EQ(Bitmap(header.data()), expected);
        EXPECT_EQ(platform::GetBe16(header.data() + idbt::kBadBlocks), expected.size());
        EXPECT_EQ(platform::GetBe16(header.data() + idbt::kGoodBlocks), kBlocks - expected.size());
        // The engine's bytes: date (day, month, year), version, unit set, grade.
        EXPECT_THAT(std::vector<uint8_t>(header.begin() + 269, header.begin() + 277),
                    ::testing::ElementsAre(0x18, 0, 0, 1, 13, 12, 0xEA, 0x07));
        EXPECT_EQ(header[idbt::kUnitSetByte], 0x03);
        EXPECT_EQ(header[idbt::kSortingMode], SORTING_MODE_BLOCK);
        // The table's byte 511 makes the header sum to 0; only the marks changed it.
        EXPECT_EQ(std::string(header.begin() + 247, header.begin() + 249), "ZE");
      }
      // The mapping page of group 0 carries the table blocks as unused too.
      std::vector<uint8_t> mapping;
      ASSERT_TRUE(host_->ReadPage(0, unit.second, block, k1pPages[1], &mapping));
      const size_t table = 4 + kPages / 8;
      EXPECT_NE(mapping[table + blocks.first / 8] & 1 << (blocks.first % 8), 0);
      EXPECT_NE(mapping[table + blocks.second / 8] & 1 << (blocks.second % 8), 0);
      EXPECT_EQ(mapping[64], 0x31);
      std::vector<uint8_t> page6;
      ASSERT_TRUE(host_->ReadPage(0, unit.second, block, k2pPages[3], &page6));
      // Without SLC records the 2P table is the unit's 1P table at the 2P table's places.
      EXPECT_EQ(page6[64], 0x30 + 6);
    }
  }
  // Reported to the host: the tables' counts with the table blocks.
  EXPECT_EQ(uint32_t{engine_->result().capacity},
            2 * kUnitCapacity);  // a copy: the record is packed
  EXPECT_EQ(std::string(engine_->result().grade, 2), "ZE");
}

TEST_F(IdbtWriteFlowTest, OneByteChangedOnReadBackFailsWithError19AndTheOtherUnitIsStillWritten) {
  Open({{{0, 0}, {}}, {{0, 1}, {}}});
  host_->corrupt_read = 3;  // the third table page read of the first unit's first block
  const SortingSettings settings = Settings();
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_VERIFY_IDBT);
  // Both units' both blocks were still erased and written.
  EXPECT_EQ(host_->erased.size(), 4u);
  EXPECT_EQ(host_->marks.size(), 4u);
}

TEST_F(IdbtWriteFlowTest, NoTableWriteOptionTouchesNoBlockButCountsCapacityAndGrade) {
  Open({{{0, 0}, {7}}, {{0, 1}, {}}});
  SortingSettings settings = Settings();
  settings.sortingOption = SORTING_OPTION_NO_IDBT_WRITE;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_TRUE(host_->erased.empty());
  EXPECT_EQ(host_->page_writes, 0u);
  EXPECT_EQ(host_->soft_ecc_begins, 0u);
  EXPECT_EQ(uint32_t{engine_->result().capacity},
            2 * kUnitCapacity);  // a copy: the record is packed
  EXPECT_EQ(std::string(engine_->result().grade, 2), "ZE");
}

TEST_F(IdbtWriteFlowTest, TableWithTooFewGoodBlocksIsNotWrittenAndFailsWithError15) {
  std::set<uint16_t> many;
  for (uint16_t b = 10; b < 41; ++b) many.insert(b);  // 64 - 31 = 33 good, 2 of them table blocks
  Open({{{0, 0}, many}, {{0, 1}, {}}});
  const SortingSettings settings = Settings();
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
  // Bank 0's tables (31 good once its table blocks are marked) are left alone; bank 1's written.
  EXPECT_EQ(host_->erased, (std::vector<uint32_t>{0, 1}));
}

TEST_F(IdbtWriteFlowTest, FillBitWritesEveryOtherPageFilledAndTablePagesInTheirPlaces) {
  Open({{{0, 0}, {}}, {{0, 1}, {}}});
  SortingSettings settings = Settings();
  settings.idbtFill = 0x02;
  settings.flashType = 0;  // no pairing rule: every page a lower page, so all become dummies
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  // Each block: every page written, the eight table pages with data (no bad-column page without
  // the bad-column sorting), the rest as dummies.
  ASSERT_EQ(host_->page_writes, 4u * kPages);
  std::map<uint8_t, int> options;
  for (uint8_t option : host_->write_options) ++options[option];
  EXPECT_EQ(options[SORTING_WRITE_DATA], 4 * 8);
  EXPECT_EQ(options[SORTING_WRITE_DUMMY], 4 * (kPages - 8));
}

}  // namespace
}  // namespace sorting
