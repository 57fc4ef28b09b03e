// The bad-column sorting against a simulated drive whose flash has bad columns: every injected
// column of every plane is found, no good column is reported, and the drive keeps the tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "badcolumn/bct_page.h"
#include "engine/sorting_engine.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"
#include "sort_api.h"
#include "sorting_api.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using testing::RecordingHost;
using testing::TablePhases;
using Plane = std::tuple<int, int, int>;  // channel, bank, plane

constexpr uint8_t kSortModuleIndex = 1;
constexpr uint16_t kPages = 16;
constexpr uint16_t kBlocks = 64;
constexpr uint16_t kPageSize = 2048;
constexpr uint16_t kSpareSize = 64;

class BadColumnFlowTest : public sim::testing::FlowTest {
 protected:
  BadColumnFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    config_.flash = sim::FlashGeometry{2, 2, 1, 2, kBlocks, kPages, kPageSize, kSpareSize};
    host_.selector = kSortModuleIndex;
  }
  void CloseDrives() override {
    engine_.reset();
    if (context_ != nullptr) SORT_Destroy(context_);
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Open() {
    const std::string folder = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder).c_str());
    ASSERT_NE(drive_, nullptr);
    engine_ = std::make_unique<CSortingEngine>(drive_, std::make_unique<CSortCommand>());
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
  }

  // Four code words of 512 + 10 bytes and 8 bytes of user data leave 16 spare bytes: at most 16
  // bad columns a page.
  static SortingSettings Settings() {
    SortingSettings s = testing::SmallDriveSettings(SORTING_LEVEL_NORMAL);
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = kBlocks;
    s.pageSize = kPageSize;
    s.spareSize = kSpareSize;
    s.ECCParitySize = 10;
    s.userDataSize = 8;
    s.sortingMode = SORTING_MODE_BLOCK;
    s.patternType = 1;  // random words: an expected-data start off by any amount shows
    s.sortingBadColumn = 1;
    return s;
  }

  // The table the drive keeps for a plane (Get Bad Column), as its column list.
  std::vector<uint16_t> DriveTable(int channel, int bank, int plane) {
    if (context_ == nullptr) {
      context_ = SORT_Initialize();
      SORT_SetFunctionSelector(context_, kSortModuleIndex);
    }
    std::vector<uint8_t> table(1024, 0xEE);
    const SortTransferBuffer buffer{static_cast<uint32_t>(table.size()), table.data()};
    EXPECT_EQ(SORT_GetBadColumn(context_, drive_, channel + 16 * bank, plane, &buffer, nullptr), 1);
    std::vector<uint16_t> columns(platform::GetBe16(table.data()));
    for (size_t i = 0; i < columns.size() && 2 + 2 * i + 1 < table.size(); ++i) {
      columns[i] = platform::GetBe16(table.data() + 2 + 2 * i);
    }
    return columns;
  }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  HANDLE drive_ = nullptr;
  CSortContext* context_ = nullptr;
  RecordingHost host_;
  std::unique_ptr<CSortingEngine> engine_;
};

TEST_F(BadColumnFlowTest, InjectedColumnsOfEveryPlaneAreFoundAndNoOthers) {
  // Columns in the data and in the spare area, on both channels (channel 1's pattern starts
  // 0x4000 bytes further), both banks and both planes; the last column of the page is bad only
  // on a plane where its partner is not.
  const std::map<Plane, std::vector<uint16_t>> injected = {
      {{0, 0, 0}, {100, 2100}},        {{0, 0, 1}, {7}},    {{0, 1, 0}, {}},
      {{0, 1, 1}, {0, 1, 2047, 2048}}, {{1, 0, 0}, {2048}}, {{1, 0, 1}, {}},
      {{1, 1, 0}, {512, 1033}},        {{1, 1, 1}, {1500}},
  };
  for (const auto& [plane, columns] : injected) {
    for (uint16_t column : columns) {
      config_.nand.bad_columns.push_back({static_cast<uint32_t>(std::get<0>(plane)),
                                          static_cast<uint32_t>(std::get<1>(plane)),
                                          static_cast<uint32_t>(std::get<2>(plane)), column});
    }
  }
  Open();
  engine_->SetLaterPhases(std::make_unique<TablePhases>(0, 512));
  const SortingSettings settings = Settings();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_EQ(engine_->bad_columns().max_bad_columns(), 16);

  const std::vector<BadColumnUnit>& units = engine_->bad_columns().units();
  ASSERT_EQ(units.size(), injected.size());
  for (const BadColumnUnit& unit : units) {
    const Plane plane{unit.channel, unit.bank, unit.plane};
    EXPECT_EQ(unit.columns, injected.at(plane)) << "channel " << int{unit.channel} << " bank "
                                                << int{unit.bank} << " plane " << int{unit.plane};
    EXPECT_EQ(unit.too_much, 0u);
    EXPECT_EQ(DriveTable(unit.channel, unit.bank, unit.plane), injected.at(plane));
  }

  // The last chip enable's plane 1 has the shorter list: the good plane, and with no by-plane
  // analysis after it, what the plane-parity questions of the sorting log library are told.
  EXPECT_EQ(engine_->bad_columns().good_plane(), 1);
  uint8_t parity = 0xEE;
  EXPECT_EQ(CSortingEngine::OnSortingLogEvent(1, &parity, engine_.get()), 1);
  EXPECT_EQ(parity, 1);
  for (const auto& [block, accepted] : {std::pair{7, 1}, std::pair{6, 0}}) {
    uint8_t proposal[4] = {static_cast<uint8_t>(block), 0, 0xFF, 0xFF};
    EXPECT_EQ(CSortingEngine::OnSortingLogEvent(0, proposal, engine_.get()), accepted) << block;
  }

  // Each chip enable's BCT page lists its planes in plane order.
  const BctPage* page = engine_->bad_columns().bct_store().Page(1, 1, 0);
  ASSERT_NE(page, nullptr);
  BctPlaneLists lists;
  ASSERT_EQ(ParseBctPage(page->data(), page->size(), &lists), BctParse::kOk);
  EXPECT_THAT(lists, ElementsAre(ElementsAre(512, 1033), ElementsAre(1500)));
}

// A TLC drive: the first pass writes and reads the first page of each word line, the second
// every page by the three-page rule; the host's factory lists (one per bank and plane, for every
// channel) are merged in.
TEST_F(BadColumnFlowTest, TlcDriveMergesTheFactoryListsWithTheColumnsFound) {
  config_.flash.pages_per_block = 18;
  config_.nand.three_page_word_lines = 1;
  config_.nand.bad_columns = {{0, 0, 0, 100}, {0, 1, 0, 2048}, {0, 1, 0, 33}, {1, 1, 1, 2000}};
  std::vector<uint8_t> factory(SORTING_FACTORY_BAD_COLUMN_BYTES, 0);
  const auto put_slot = [&](int bank, int plane, std::vector<uint16_t> columns) {
    uint8_t* slot = factory.data() + bank * 4096 + plane * 1024;
    platform::PutBe16(slot, static_cast<uint16_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) platform::PutBe16(slot + 2 + 2 * i, columns[i]);
  };
  put_slot(0, 1, {601, 600});
  put_slot(1, 0, {33});
  host_.bad_column_data = factory.data();
  Open();
  engine_->SetLaterPhases(std::make_unique<TablePhases>(0, 512));
  SortingSettings settings = Settings();
  settings.pagesPerBlock = 18;
  settings.tlc = 2;
  settings.sortingLevel = SORTING_LEVEL_QUICK_SORTING;
  settings.quickNumber = 4;
  settings.sortingOption = SORTING_OPTION_FACTORY_BAD_COLUMNS;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();

  const std::map<Plane, std::vector<uint16_t>> expected = {
      {{0, 0, 0}, {100}}, {{0, 0, 1}, {600, 601}}, {{0, 1, 0}, {33, 2048}}, {{0, 1, 1}, {}},
      {{1, 0, 0}, {}},    {{1, 0, 1}, {600, 601}}, {{1, 1, 0}, {33}},       {{1, 1, 1}, {2000}},
  };
  const std::vector<BadColumnUnit>& units = engine_->bad_columns().units();
  ASSERT_EQ(units.size(), expected.size());
  for (const BadColumnUnit& unit : units) {
    const Plane plane{unit.channel, unit.bank, unit.plane};
    EXPECT_EQ(unit.columns, expected.at(plane)) << "channel " << int{unit.channel} << " bank "
                                                << int{unit.bank} << " plane " << int{unit.plane};
    EXPECT_EQ(unit.too_much, 0u);
    // Six first pages of word lines, then 16 of the 18 pages, halved, in each of 4 test blocks.
    EXPECT_EQ(unit.test_count, 4u * (6 / 2 + 16 / 2));
    EXPECT_EQ(DriveTable(unit.channel, unit.bank, unit.plane), expected.at(plane));
  }
}

TEST_F(BadColumnFlowTest, DriveWithoutBadColumnsGetsEmptyTablesAndSortsOnAsBefore) {
  Open();
  auto phases = std::make_unique<TablePhases>(0, 512);
  TablePhases* tables = phases.get();
  engine_->SetLaterPhases(std::move(phases));
  const SortingSettings settings = Settings();
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  for (const BadColumnUnit& unit : engine_->bad_columns().units()) {
    EXPECT_TRUE(unit.columns.empty());
    EXPECT_GT(unit.test_count, 0u);
  }
  // The block sorting after it ran on the whole drive with its own tables again.
  EXPECT_EQ(tables->requests.size(), 4u);
  EXPECT_EQ(tables->tables_written, 1);
}

}  // namespace
}  // namespace sorting
