// The sorting firmware of the simulated controller at the command level: how a drive comes to
// list it, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nand_test_support.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive_counters.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;

constexpr uint8_t kSortingModuleIndex = 1;  // INQU 0, SORT 1

Block SortBlock(uint8_t function, std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  return testing::VendorBlock(kSortingModuleIndex, function, "SORT", params);
}

Block Operation(uint8_t units, uint8_t operation, uint16_t start, uint16_t count,
                uint16_t record_mode = 0) {
  Block block = SortBlock(vendor::sort::kSortingOperation, {{3, units}, {6, operation}});
  platform::PutBe16(&block[4], record_mode);
  platform::PutBe16(&block[8], count);
  platform::PutBe16(&block[10], start);
  return block;
}

Block WithLength(Block block, size_t length) {
  platform::PutBe16(&block[8], static_cast<uint16_t>(length));
  return block;
}

// A drive whose controller starts in its sorting firmware: 1 channel, 2 chip enables, 1 die of
// 16 blocks of 4 pages of 2048 + 64 bytes.
class SortingFirmwareTest : public testing::DriveFolderTest {
 protected:
  void SetUp() override {
    config_.initial_state = ControllerState::kSortingFirmware;
    config_.flash = FlashGeometry{1, 2, 1, 2, 16, 4, 2048, 64};
  }
  testing::RefusalRecord& Refused() { return Refusals(drive_path_); }

  Answer Out(const Block& block, std::vector<uint8_t> data) {
    return testing::Run(*drive_, WithLength(block, data.size()), DataDirection::kOut, data);
  }
  Answer None(const Block& block) { return testing::Run(*drive_, block, DataDirection::kNone); }

  // Page 2048 in four 512-byte code words with 14 bytes of parity, 8 bytes of user data: the
  // whole raw page.
  void Prepare() {
    ASSERT_EQ(Out(SortBlock(vendor::sort::kSetParameter),
                  {0x08, 0x40, 0x02, 0x0E, 0x08, 0x00, 0x00, 0x08, 0, 0, 10, 6, 4, 4, 0, 0})
                  .scsi_status,
              0);
    ASSERT_EQ(
        Out(SortBlock(vendor::sort::kSetPattern), std::vector<uint8_t>(4096, 0x5A)).scsi_status, 0);
  }

  DriveConfig config_;
};

// The host downloads a module that offers SORT, as it does any module firmware: the download
// starts it, and the drive then lists SORT and answers it.
TEST_F(SortingFirmwareTest, StartedModuleOfferingSortIsTheSortingFirmware) {
  config_.initial_state = ControllerState::kBootCode;
  Make(config_);
  std::vector<uint8_t> image;
  std::string reason;
  // The module of a firmware image entry that serves SORT (simfw --section SORT:...).
  ASSERT_TRUE(MakeModuleImage(OfferedTagsFor({"SORT"}), 1, 1024, &image, &reason)) << reason;
  // The host's order: TEPF 0 first (the boot code stays ready for a download), then the download,
  // which starts the module.
  ASSERT_EQ(testing::Run(*drive_, testing::TepfSwitchBlock(2, vendor::tepf::kRunDownloadedModule),
                         DataDirection::kNone)
                .scsi_status,
            0);
  Block download = testing::VendorBlock(1, vendor::exec::kDownload, "EXEC");
  platform::PutBe32(&download[6], static_cast<uint32_t>(image.size()));
  ASSERT_EQ(testing::Run(*drive_, download, DataDirection::kOut, image).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_),
            (std::vector<std::string>{"INQU", "SORT", "EXEC", "TEPF"}));
  std::vector<uint8_t> version(4);
  ASSERT_EQ(testing::Run(*drive_, SortBlock(vendor::sort::kGetVersion), DataDirection::kIn, version)
                .scsi_status,
            0);
  EXPECT_EQ(version, std::vector<uint8_t>(choice::kSortFirmwareVersion.begin(),
                                          choice::kSortFirmwareVersion.end()));
}

// Every check of the sorting module, with the block byte its refusal points at.
TEST_F(SortingFirmwareTest, MalformedCommandsAreRefusedAtTheirField) {
  Make(config_);
  // Before Set Parameter and Set Pattern there is nothing to write with.
  EXPECT_EQ(testing::RefusedField(None(Operation(0x11, choice::kSortOperationWrite, 0, 1))), 6);
  Prepare();
  struct Case {
    const char* what;
    Answer answer;
    int field;
  };
  const Case cases[] = {
      {"unknown operation", None(Operation(0x11, 4, 0, 1)), 6},
      {"no unit", None(Operation(0x00, choice::kSortOperationErase, 0, 1)), 3},
      {"absent channel", None(Operation(0x12, choice::kSortOperationErase, 0, 1)), 3},
      {"absent bank", None(Operation(0x41, choice::kSortOperationErase, 0, 1)), 3},
      {"no block", None(Operation(0x11, choice::kSortOperationErase, 0, 0)), 8},
      {"past the table", None(Operation(0x11, choice::kSortOperationErase, 10, 7)), 8},
      {"record mode", None(Operation(0x11, choice::kSortOperationReadCompare, 0, 1, 48)), 4},
      {"table kind", Out(SortBlock(vendor::sort::kSetTable, {{11, 2}}), {0, 0}), 11},
      {"pattern channel", Out(SortBlock(vendor::sort::kSetPattern, {{3, 1}}), {1, 2}), 3},
      {"control sub-code", None(SortBlock(vendor::sort::kControl, {{3, 2}})), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::RefusedField(c.answer), c.field) << c.what;
  std::vector<uint8_t> result(16);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, WithLength(SortBlock(vendor::sort::kGetResult, {{10, 2}}), result.size()),
                DataDirection::kIn, result)),
            10);
  std::vector<uint8_t> pattern(8);
  EXPECT_EQ(testing::RefusedField(testing::Run(*drive_,
                                               WithLength(SortBlock(vendor::sort::kSetPattern), 9),
                                               DataDirection::kOut, pattern)),
            8);
  Refused()
      .Expect("SORT/0", 8)
      .Expect("SORT/13", 1)
      .Expect("SORT/4", 2)
      .Expect("SORT/2", 1)
      .Expect("SORT/6", 1);
}

// With the flash powered off the sorting operations answer NOT READY; power on ends it.
TEST_F(SortingFirmwareTest, FlashPowerOffMakesOperationsNotReady) {
  Make(config_);
  Prepare();
  ASSERT_EQ(None(SortBlock(vendor::sort::kControl, {{3, 1}, {4, 0}})).scsi_status, 0);
  const Answer off = None(Operation(0x11, choice::kSortOperationErase, 0, 1));
  EXPECT_EQ(testing::SenseOf(off), (testing::Sense{0x02, 0x04, 0x00}));
  ASSERT_EQ(None(SortBlock(vendor::sort::kControl, {{3, 1}, {4, 1}})).scsi_status, 0);
  EXPECT_EQ(None(Operation(0x11, choice::kSortOperationErase, 0, 1)).scsi_status, 0);
}

// A sorting write over pages written since their erase breaks the flash's rules: the write is
// refused as a program refusal, and the refusal is logged.
TEST_F(SortingFirmwareTest, WriteWithoutEraseIsAProgramRefusal) {
  Make(config_);
  Prepare();
  ASSERT_EQ(None(Operation(0x11, choice::kSortOperationErase, 0, 2)).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x11, choice::kSortOperationWrite, 0, 2)).scsi_status, 0);
  EXPECT_EQ(testing::SenseOf(None(Operation(0x11, choice::kSortOperationWrite, 1, 1))),
            testing::kProgramRefused);
  Refused().Expect("SORT/0", 1);
}

// A block whose erase fails is marked in its unit's erase-fail bitmap, which the result page
// gives unit by unit; the block of the same number on the other unit erases.
TEST_F(SortingFirmwareTest, SortingEraseMarksTheBlockWhoseEraseFailedInItsBitmap) {
  config_.nand.erase_failures = {{0, 1, 5}};
  Make(config_);
  Prepare();
  Block erase = Operation(0x31, choice::kSortOperationErase, 0, 16);
  erase[7] = choice::kSortFlagEraseFailResult;
  ASSERT_EQ(None(erase).scsi_status, 0);
  std::vector<uint8_t> result(2 * choice::kSortEraseFailBytesPerUnit);
  ASSERT_EQ(testing::Run(
                *drive_,
                WithLength(SortBlock(vendor::sort::kGetResult, {{choice::kFieldSortResultPage, 1}}),
                           result.size()),
                DataDirection::kIn, result)
                .scsi_status,
            0);
  std::vector<uint8_t> expected(result.size(), 0);
  expected[choice::kSortEraseFailBytesPerUnit + 0] = 1 << 5;  // unit 1 (chip enable 1), block 5
  EXPECT_EQ(result, expected);
  DriveCounters counters;
  std::string reason;
  ASSERT_TRUE(ReadDriveCounters(drive_path_, &counters, &reason)) << reason;
  EXPECT_EQ(counters.nand.erase_failures, 1u);
  EXPECT_EQ(counters.Block({0, 1, 5}).erases, 1u);
}

Block BadColumnMode(uint8_t flag) {
  return SortBlock(vendor::sort::kSortingOperationBadColumn, {{3, 0x31}, {6, flag}});
}

Block FullReadBlock(uint8_t units, uint16_t block, uint16_t page, uint16_t sectors,
                    uint8_t flags = 0) {
  Block cdb = SortBlock(vendor::sort::kFullRead, {{3, units}, {10, flags}});
  platform::PutBe16(&cdb[4], block);
  platform::PutBe16(&cdb[6], page);
  platform::PutBe16(&cdb[8], sectors);
  return cdb;
}

std::vector<uint8_t> BigEndianWords(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word));
  }
  return bytes;
}

class SortingBadColumnModeTest : public SortingFirmwareTest {
 protected:
  std::vector<uint8_t> FullRead(uint8_t units, uint16_t block, uint16_t page, uint8_t flags = 0) {
    std::vector<uint8_t> data(5 * 512);
    EXPECT_EQ(
        testing::Run(*drive_, FullReadBlock(units, block, page, 5, flags), DataDirection::kIn, data)
            .scsi_status,
        0);
    return data;
  }
  // The counting pattern of the mode, 4,096 bytes.
  static std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
  }
};

// In the mode the write stores each page from where the host will expect it, so that a Full Read
// differs from the host's expectation at the plane's bad columns only.
TEST_F(SortingBadColumnModeTest, WriteFollowsTheExpectedDataAndFullReadShowsTheBadColumns) {
  config_.nand.bad_columns = {{0, 1, 1, 37}, {0, 1, 1, 2100}, {0, 1, 0, 5}};
  Make(config_);
  Prepare();
  ASSERT_EQ(None(BadColumnMode(choice::kSortBadColumnEnter)).scsi_status, 0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetParameter),
                {0x08, 0x40, 0x02, 0x0E, 0x08, 0x00, 0x00, 0x08, 0, 0, 10, 6, 4, 4, 0, 0})
                .scsi_status,
            0);
  const std::vector<uint8_t> pattern = Pattern();
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetPattern), pattern).scsi_status, 0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{3, 0x20}, {11, 5}}), BigEndianWords({3}))
                .scsi_status,
            0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{3, 0x21}, {11, 1}}), {0xF9}).scsi_status,
            0);  // pages 1 and 2
  ASSERT_EQ(None(Operation(0x21, choice::kSortOperationErase, 0, 1)).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x21, choice::kSortOperationWrite, 0, 1)).scsi_status, 0);

  const uint32_t raw_page = 2048 + 64;
  for (uint16_t page : {0, 1, 2, 3}) {
    const bool written = page == 1 || page == 2;
    const uint32_t start = 4 * (3 + 1 + page);  // block 3, bank 1, channel 0
    const std::vector<uint8_t> read = FullRead(0x21, 3, page);
    int differing = 0;
    for (uint32_t i = 0; i < read.size(); ++i) {
      uint8_t expected = 0xFF;
      if (i < raw_page && written) expected = pattern[(start + i) % pattern.size()];
      if (i == 37 || i == 2100) expected ^= choice::kNandBadColumnBit;  // block 3 is in plane 1
      differing += read[i] != expected;
    }
    EXPECT_EQ(differing, 0) << "page " << page;
  }
  // The controller keeps the mode's test block list and page bitmap after it: the whole table is
  // out of reach until the host sends its own block map and page map again. Then it is erased,
  // written and compared, code word 0 of block 0 (plane 0) showing its bad column's bit.
  EXPECT_EQ(testing::RefusedField(None(Operation(0x21, choice::kSortOperationErase, 0, 16))), 8);
  ASSERT_EQ(None(BadColumnMode(choice::kSortBadColumnLeave)).scsi_status, 0);
  EXPECT_EQ(testing::RefusedField(None(Operation(0x21, choice::kSortOperationErase, 0, 16))), 8);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{3, 0x21}, {11, 0}}), {0x00, 0x00}).scsi_status,
            0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{3, 0x21}, {11, 1}}), {0x00}).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x21, choice::kSortOperationErase, 0, 16)).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x21, choice::kSortOperationWrite, 0, 16)).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x21, choice::kSortOperationReadCompare, 0, 1,
                           choice::kSortRecordCodewordCounts))
                .scsi_status,
            0);
  std::vector<uint8_t> records(20);
  ASSERT_EQ(testing::Run(*drive_,
                         WithLength(SortBlock(vendor::sort::kGetResult, {{10, 1}}), records.size()),
                         DataDirection::kIn, records)
                .scsi_status,
            0);
  for (size_t page = 0; page < 4; ++page) {
    EXPECT_EQ(records[page * 5], 1) << page;
    EXPECT_EQ(records[page * 5 + 1], 0) << page;
  }
  Refused().Expect("SORT/0", 2);
}

// The bad-column write of a page in its one-third numbering: page p is the first page of word
// line p. The counting pattern shows the start of each page.
TEST_F(SortingBadColumnModeTest, OneThirdPagesAreTheFirstPagesOfTheirWordLines) {
  config_.flash.pages_per_block = 6;
  Make(config_);
  Prepare();
  ASSERT_EQ(None(BadColumnMode(choice::kSortBadColumnEnter)).scsi_status, 0);
  const std::vector<uint8_t> pattern = Pattern();
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetParameter),
                {0x08, 0x40, 0x02, 0x0E, 0x08, 0x00, 0x00, 0x08, 0, 0, 10, 6, 4, 4, 0, 0})
                .scsi_status,
            0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetPattern), pattern).scsi_status, 0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{11, 5}}), BigEndianWords({2})).scsi_status, 0);
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{11, 1}}), {0xFC}).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x11, choice::kSortOperationErase, 0, 1)).scsi_status, 0);
  Block write = Operation(0x11, choice::kSortOperationWrite, 0, 1);
  write[7] = choice::kSortFlagOnePageInThree;
  ASSERT_EQ(None(write).scsi_status, 0);
  for (uint16_t listed : {0, 1}) {
    const std::vector<uint8_t> read = FullRead(0x11, 2, listed, choice::kSortFlagOnePageInThree);
    EXPECT_EQ(read[0], pattern[4 * (2 + 0 + listed)]) << listed;
    EXPECT_EQ(FullRead(0x11, 2, static_cast<uint16_t>(3 * listed)), read) << listed;
  }
  EXPECT_EQ(FullRead(0x11, 2, 1)[0], 0xFF);  // the second page of word line 0 stays erased
}

TEST_F(SortingBadColumnModeTest, BadColumnTablesAreKeptPerPlane) {
  Make(config_);
  std::vector<uint8_t> table(1024, 0);
  const std::vector<uint8_t> head = BigEndianWords({3, 4, 5, 900});
  std::copy(head.begin(), head.end(), table.begin());
  ASSERT_EQ(Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x10}, {11, 1}}), table).scsi_status,
            0);
  const auto get = [&](uint8_t unit, uint8_t plane) {
    std::vector<uint8_t> data(1024, 0xEE);
    const Answer answer = testing::Run(
        *drive_,
        WithLength(SortBlock(vendor::sort::kGetBadColumn, {{10, unit}, {11, plane}}), data.size()),
        DataDirection::kIn, data);
    EXPECT_EQ(answer.scsi_status, 0);
    return data;
  };
  EXPECT_EQ(get(0x10, 1), table);
  EXPECT_EQ(get(0x00, 1), std::vector<uint8_t>(1024, 0));
  EXPECT_EQ(get(0x10, 0), std::vector<uint8_t>(1024, 0));
}

TEST_F(SortingBadColumnModeTest, MalformedBadColumnCommandsAreRefusedAtTheirField) {
  Make(config_);
  std::vector<uint8_t> table(1024, 0);
  std::vector<uint8_t> too_many = table;
  platform::PutBe16(too_many.data(), 512);
  std::vector<uint8_t> data(5 * 512);
  std::vector<uint8_t> short_data(4 * 512);
  const auto read = [&](const Block& block, std::vector<uint8_t>& into) {
    return testing::Run(*drive_, block, DataDirection::kIn, into);
  };
  const struct {
    const char* what;
    Answer answer;
    int field;
  } cases[] = {
      {"flag byte", None(BadColumnMode(0x40)), 6},
      {"table plane", Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x10}, {11, 2}}), table),
       11},
      {"table bank", Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x20}}), table), 10},
      {"table channel", Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x01}}), table), 10},
      {"table length",
       Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x10}}), std::vector<uint8_t>(1000)), 8},
      {"read of two banks", read(FullReadBlock(0x31, 0, 0, 5), data), 3},
      {"read of no channel", read(FullReadBlock(0x10, 0, 0, 5), data), 3},
      {"read past the chip", read(FullReadBlock(0x11, 16, 0, 5), data), 4},
      {"read past the block", read(FullReadBlock(0x11, 0, 4, 5), data), 6},
      {"one-third page past the block", read(FullReadBlock(0x11, 0, 2, 5, 8), data), 6},
      {"units not the transfer", read(FullReadBlock(0x11, 0, 0, 5), short_data), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::RefusedField(c.answer), c.field) << c.what;
  EXPECT_EQ(testing::SenseOf(Out(SortBlock(vendor::sort::kSetBadColumn, {{10, 0x10}}), too_many)),
            (testing::Sense{0x05, 0x26, 0x00}));
  Refused().Expect("SORT/14", 1).Expect("SORT/11", 5).Expect("SORT/9", 6);
}

}  // namespace
}  // namespace sim
