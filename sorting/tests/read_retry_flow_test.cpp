// The read-retry table and the retry test against a simulated drive whose sorting firmware module
// also offers module NAND: the host reads the chips' registers and one-time-programmable images
// through NAND's feature read, and the firmware's compares see pages that only read with retry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drive_totals.h"
#include "engine/sorting_engine.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "retry/read_retry_table.h"
#include "scrivel.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_host.h"
#include "vendor_functions.h"

namespace sorting {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::RecordingHost;
using testing::TablePhases;

// The boot code lists INQU 0, EXEC 1, TEPF 2; the downloaded module INQU 0, SORT 1, NAND 2, ...
constexpr uint8_t kBootExecIndex = 1;
constexpr uint8_t kBootTepfIndex = 2;
constexpr uint8_t kSortIndex = 1;
constexpr uint8_t kNandIndex = 2;
constexpr uint32_t kPages = 8;
constexpr uint32_t kBlocks = 32;

using Cdb = std::array<uint8_t, 16>;

Cdb VendorCdb(uint8_t index, uint8_t function, const char* tag) {
  Cdb cdb{};
  cdb[0] = 0xFC;
  cdb[1] = index;
  cdb[2] = function;
  for (size_t i = 0; i < 4; ++i) cdb[12 + i] = static_cast<uint8_t>(tag[i]);
  return cdb;
}

bool Send(HANDLE drive, const Cdb& cdb, platform::DataDirection direction, void* data,
          uint32_t length) {
  platform::PassThroughRequest request;
  request.cdb = cdb;
  request.direction = direction;
  request.data = data;
  request.transfer_length = length;
  return platform::ScsiPassThroughDirect(drive, request) &&
         request.scsi_status == platform::kScsiGood;
}

// The device library's side of event 18: NAND's feature read with the record's parameter bytes,
// its mode as byte 7 and the chip in byte 10; every other event as the recording host answers.
struct ChipReadingHost {
  RecordingHost base;
  HANDLE drive = nullptr;
  std::vector<SortingReadRetryRecord> reads;

  static int Event(int code, void* record, void* context) {
    auto* host = static_cast<ChipReadingHost*>(context);
    if (code != SORTING_EVENT_READ_RETRY) return RecordingHost::Event(code, record, &host->base);
    host->base.sequence.push_back("E18");
    auto* r = static_cast<SortingReadRetryRecord*>(record);
    host->reads.push_back(*r);
    Cdb cdb = VendorCdb(kNandIndex, vendor::nand::kFeatureRead, vendor::nand::kTag);
    std::copy(r->parameters, r->parameters + 4, cdb.begin() + 3);
    cdb[7] = r->mode;
    cdb[10] = static_cast<uint8_t>(r->chipEnable << 4 | r->channel);
    return Send(host->drive, cdb, platform::DataDirection::kIn, r->data, r->length) ? 1 : 0;
  }
  static int Status(int code, void* record, void* context) {
    return RecordingHost::Status(code, record, &static_cast<ChipReadingHost*>(context)->base);
  }
};

// The drive's commands, with every Set Table kept.
class TableKeepingCommand final : public CSortCommand {
 public:
  struct Table {
    int kind;
    std::vector<uint8_t> bytes;
  };
  bool SetTable(HANDLE device, int unit, int kind, int value, const void* data,
                uint32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    tables->push_back({kind, std::vector<uint8_t>(bytes, bytes + length)});
    return CSortCommand::SetTable(device, unit, kind, value, data, length);
  }
  std::vector<Table>* tables = nullptr;
};

class ReadRetryFlowTest : public sim::testing::FlowTest {
 protected:
  ReadRetryFlowTest() {
    config_.initial_state = sim::ControllerState::kBootCode;
    config_.flash = sim::FlashGeometry{1, 1, 1, 2, kBlocks, kPages, 8192, 1024};
    host_.base.selector = kSortIndex;
  }
  ~ReadRetryFlowTest() override {
    if (holder_.handle != 0) LOG_Destroy(holder_.handle);
  }
  void CloseDrives() override {
    engine_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  // Makes the drive and starts the sorting firmware module the host downloads.
  void Open() {
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(sim::MakeModuleImage(sim::OfferedTagsFor({vendor::sort::kTag, vendor::nand::kTag}),
                                     1, 1024, &image, &reason))
        << reason;
    Cdb tepf = VendorCdb(kBootTepfIndex, vendor::tepf::kSwitch, vendor::tepf::kTag);
    tepf[11] = vendor::tepf::kRunDownloadedModule;
    ASSERT_TRUE(Send(drive_, tepf, platform::DataDirection::kNone, nullptr, 0));
    Cdb download = VendorCdb(kBootExecIndex, vendor::exec::kDownload, vendor::exec::kTag);
    platform::PutBe32(&download[6], static_cast<uint32_t>(image.size()));
    ASSERT_TRUE(Send(drive_, download, platform::DataDirection::kOut, image.data(),
                     static_cast<uint32_t>(image.size())));
    host_.drive = drive_;
    auto command = std::make_unique<TableKeepingCommand>();
    command->tables = &tables_;
    engine_ = std::make_unique<CSortingEngine>(drive_, std::move(command));
    engine_->RegisterEventFunction(&ChipReadingHost::Event, &host_);
    engine_->RegisterStatusFunction(&ChipReadingHost::Status, &host_);
  }

  SortingSettings Settings(uint8_t level, uint8_t kind) {
    SortingSettings s = testing::SmallDriveSettings(level);
    s.channels = static_cast<uint8_t>(config_.flash.channels);
    s.banks = static_cast<uint8_t>(config_.flash.chip_enables);
    s.pagesPerBlock = kPages;
    s.physicalBlocks = s.realPhysicalBlocks = kBlocks;
    s.spareSize = 1024;
    s.readRetryMode = kind;
    holder_.handle = LOG_Initialize();
    LOG_CreateFile(holder_.handle, log_folder_.path().c_str(), "sorting.log", 128);
    LOG_Enable(holder_.handle);
    s.logObject = &holder_;
    return s;
  }

  std::string LogText() {
    std::ifstream file(log_folder_.File("sorting.log"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The read-retry table the drive was sent, or empty.
  std::vector<uint8_t> RetryTable() const {
    for (const auto& table : tables_) {
      if (table.kind == 3) return table.bytes;
    }
    return {};
  }

  sim::NandTotals Totals() { return DriveNandTotals(folder_); }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder log_folder_;
  SortingLogHolder holder_{};
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  ChipReadingHost host_;
  std::vector<TableKeepingCommand::Table> tables_;
  std::unique_ptr<CSortingEngine> engine_;
};

// Every chip's image holds sets 1 to 7 of eight registers as OtpValue(8) ... OtpValue(63); a
// damaged value in the first copy sends the build to the second.
TEST_F(ReadRetryFlowTest, OtpTablesAreReadFromEveryChipAndChecked) {
  const struct {
    uint8_t kind;
    uint32_t damaged_byte;  // 2 + 10: set 1, register 2 of the first copy
  } cases[] = {{17, 0}, {18, 12}, {21, 12}};
  for (const auto& c : cases) {
    config_ = sim::DriveConfig{};
    config_.initial_state = sim::ControllerState::kBootCode;
    config_.flash = sim::FlashGeometry{1, 2, 1, 2, kBlocks, kPages, 8192, 1024};
    config_.nand.otp_damaged_byte = c.damaged_byte;
    CloseDrives();
    drive_ = nullptr;
    tables_.clear();
    host_.reads.clear();
    Open();
    const SortingSettings settings = Settings(SORTING_LEVEL_ERASE_MODE, c.kind);
    ASSERT_EQ(engine_->Run(&settings), 1) << int{c.kind} << " error " << engine_->last_error();
    ASSERT_EQ(host_.reads.size(), 2u);
    EXPECT_EQ(host_.reads[1].chipEnable, 1);
    EXPECT_EQ(host_.reads[1].mode, c.kind == 21 ? 2 : 1);

    const std::vector<uint8_t> table = RetryTable();
    ASSERT_EQ(table.size(), rrtable::kTableBytes) << int{c.kind};
    EXPECT_EQ(table[rrtable::kRegistersPerSet], 8);
    EXPECT_EQ(table[rrtable::kSetCount], 14);
    EXPECT_EQ(table[rrtable::kUnitParts], 2);
    EXPECT_EQ(table[rrtable::kChannels], 1);
    std::vector<uint8_t> sets(56);
    for (uint32_t i = 0; i < sets.size(); ++i) sets[i] = sim::choice::OtpValue(8 + i);
    for (size_t unit = 0; unit < 2; ++unit) {
      const auto part = table.begin() + 64 + static_cast<std::ptrdiff_t>(unit * 112);
      EXPECT_THAT(std::vector<uint8_t>(part, part + 56), ElementsAreArray(sets)) << int{c.kind};
      EXPECT_THAT(std::vector<uint8_t>(part + 56, part + 112), ElementsAreArray(sets));
    }
    if (holder_.handle != 0) LOG_Destroy(holder_.handle);
    holder_.handle = 0;
  }
}

// Kinds 3 and 4 read each chip's four offset registers; set 0 and set 7 are the plain values.
TEST_F(ReadRetryFlowTest, RegisterTablesCarryEachChipsOffsets) {
  config_.flash.channels = 2;
  Open();
  const SortingSettings settings = Settings(SORTING_LEVEL_ERASE_MODE, 4);
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  ASSERT_EQ(host_.reads.size(), 8u);
  EXPECT_EQ(host_.reads[4].channel, 1);
  const std::vector<uint8_t> table = RetryTable();
  ASSERT_EQ(table.size(), rrtable::kTableBytes);
  EXPECT_EQ(table[rrtable::kUnitParts], 2);
  EXPECT_EQ(table[rrtable::kChannels], 0);  // one chip enable
  const std::vector<uint8_t> offsets = {
      sim::choice::NandRegisterDefault(0xA7), sim::choice::NandRegisterDefault(0xAD),
      sim::choice::NandRegisterDefault(0xAE), sim::choice::NandRegisterDefault(0xAF)};
  for (size_t unit = 0; unit < 2; ++unit) {
    const auto part = table.begin() + 64 + static_cast<std::ptrdiff_t>(unit * 64);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 4), offsets);
    EXPECT_EQ(std::vector<uint8_t>(part + 28, part + 32), offsets);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 32), std::vector<uint8_t>(part + 32, part + 64));
  }
}

// Plane 1 (the odd blocks) decides last: blocks that read only with retry help, blocks that read
// with neither are bad, blocks that lose pages either way are neither.
TEST_F(ReadRetryFlowTest, RetryTestCountsGoodPagesWithoutAndWithRetry) {
  const auto block_items = [](uint32_t level) {
    std::vector<sim::NandReadRetry> items;
    for (uint32_t block = 1; block < 18; block += 2) items.push_back({{0, 0, block}, {}, level});
    return items;  // nine odd blocks
  };
  const auto page_items = [] {
    std::vector<sim::NandReadRetry> items;
    for (uint32_t block = 1; block < 18; block += 2) {
      for (uint32_t page = 0; page < 3; ++page) items.push_back({{0, 0, block}, page, 99});
    }
    return items;
  };
  const struct {
    const char* name;
    std::vector<sim::NandReadRetry> items;
    const char* line;
    bool flag;
    bool too_many;
  } cases[] = {
      {"every page reads", {}, "block:1 goodpage:8 retryGoodpage:8 ", true, false},
      {"retry level 2", block_items(2), "block:1 goodpage:0 retryGoodpage:8 ", true, false},
      {"past the last retry level", block_items(sim::choice::kSortReadRetryLevels + 1),
       "block:1 goodpage:0 retryGoodpage:0 ", false, true},
      {"three pages lost", page_items(), "block:1 goodpage:5 retryGoodpage:5 ", false, false},
  };
  for (const auto& c : cases) {
    config_ = sim::DriveConfig{};
    config_.initial_state = sim::ControllerState::kBootCode;
    config_.flash = sim::FlashGeometry{1, 1, 1, 2, kBlocks, kPages, 8192, 1024};
    config_.nand.read_retry = c.items;
    CloseDrives();
    drive_ = nullptr;
    Open();
    engine_->SetLaterPhases(std::make_unique<TablePhases>(0, 1000));
    SortingSettings settings = Settings(SORTING_LEVEL_NORMAL, 1);  // kind 1: no table
    settings.sortingMode = SORTING_MODE_BLOCK;
    ASSERT_EQ(engine_->Run(&settings), 1) << c.name << " error " << engine_->last_error();
    EXPECT_EQ(engine_->retry_flag(), c.flag) << c.name;
    EXPECT_EQ(engine_->too_many_bad_blocks(), c.too_many) << c.name;
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr(c.line)) << c.name;
    EXPECT_THAT(log, HasSubstr("[ Sorting retry test ]"));
    EXPECT_TRUE(RetryTable().empty());
    // The test erased and wrote its 32 blocks, then the run all 32 again through its own map.
    const sim::NandTotals totals = Totals();
    EXPECT_EQ(totals.erases, 2 * kBlocks) << c.name;
    if (c.items.empty()) {
      EXPECT_EQ(totals.programs, 2 * kBlocks * kPages) << c.name;
    }
    LOG_Destroy(holder_.handle);
    holder_.handle = 0;
  }
}

// TLC flash runs the test after the sorting write, reading what the write left (one page in
// three at level 5), then sends the table.
TEST_F(ReadRetryFlowTest, TlcRunsTheRetryTestBeforeTheTable) {
  for (uint32_t block = 1; block < 18; block += 2) {
    config_.nand.read_retry.push_back({{0, 0, block}, {}, 3});
  }
  Open();
  engine_->SetLaterPhases(std::make_unique<TablePhases>(0, 1000));
  SortingSettings settings = Settings(SORTING_LEVEL_QUICK_SORTING, 17);
  settings.tlc = 1;
  settings.quickNumber = kBlocks;
  ASSERT_EQ(engine_->Run(&settings), 1) << engine_->last_error();
  EXPECT_TRUE(engine_->retry_flag());
  const std::string log = LogText();
  EXPECT_THAT(log, HasSubstr("block:1 goodpage:0 retryGoodpage:3 "));
  EXPECT_LT(log.find("_bSetRRFlag = TRUE"), log.find("[ Read retry Mode ]"));
  EXPECT_EQ(RetryTable().size(), rrtable::kTableBytes);
  // No erase of its own: the sorting erase is the only one.
  EXPECT_EQ(Totals().erases, kBlocks);
}

}  // namespace
}  // namespace sorting
