// The sorting firmware's initial-defect scan: which factory marks it reads, how the flags steer
// it, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nand_test_support.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;

constexpr uint8_t kSortIndex = 1;  // INQU 0, SORT 1
// A scan must name exactly one of the two mark bytes, the spare or the data one. The refusal cases
// below show that setting both, or neither, is refused at byte 10.
constexpr uint8_t kSpare = choice::kScanFlagSpareByte;
constexpr uint8_t kData = choice::kScanFlagDataByte;
constexpr uint8_t kEvery = choice::kScanFlagEveryPage;
constexpr uint8_t kWordLines = choice::kScanFlagWordLines;
constexpr uint8_t kValue = choice::kScanFlagValueA;

Block SortBlock(uint8_t function, std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  return testing::VendorBlock(kSortIndex, function, "SORT", params);
}

// The 16-bit fields are big-endian: first table block at 4, page count at 6, block count at 8.
// Byte 3 holds the chip enable in its high half and the channel in its low half, so 0x10 is chip
// enable 1 on channel 0. The page count says how many entries of the list sent by SetPages are
// used, so the list has to be sent first.
Block ScanBlock(uint8_t unit, uint16_t first, uint16_t pages, uint16_t blocks, uint8_t flags,
                uint8_t value = 0) {
  Block block = SortBlock(vendor::sort::kScanInitDefect, {{3, unit}, {10, flags}, {11, value}});
  platform::PutBe16(&block[4], first);
  platform::PutBe16(&block[6], pages);
  platform::PutBe16(&block[8], blocks);
  return block;
}

// The table blocks whose bits are set in a bitmap.
std::vector<uint32_t> SetBits(const std::vector<uint8_t>& bitmap) {
  std::vector<uint32_t> blocks;
  for (uint32_t bit = 0; bit < bitmap.size() * 8; ++bit) {
    if ((bitmap[bit / 8] >> (bit % 8) & 1) != 0) blocks.push_back(bit);
  }
  return blocks;
}

// One channel, two chip enables, two dies of 12 blocks (table numbering: die 1 from block 16,
// blocks 12-15 and 28-31 a gap), six pages of 2048 + 64 bytes. Chip enable 1 has factory bad
// blocks 3 (die 0) and 14 (die 1, table block 18).
class DefectScanTest : public testing::DriveFolderTest {
 protected:
  DefectScanTest() {
    // The drive starts with the SORT module already answering, so no test here has to download
    // one. The constructor only fills the configuration; each test calls Make itself, after any
    // change to it.
    config_.initial_state = ControllerState::kSortingFirmware;
    config_.flash = FlashGeometry{1, 2, 2, 2, 12, 6, 2048, 64};
    // These block numbers run on through the dies without the gap: 14 is block 14 - 12 = 2 of die
    // 1, which the table numbers 16 + 2 = 18.
    config_.nand.factory_bad_blocks = {{0, 1, 3}, {0, 1, 14}};
  }

  // Bytes 8 and 9 are overwritten with the payload length. A scan keeps its block count there and
  // carries no data, so it goes through None instead.
  Answer Out(Block block, std::vector<uint8_t> data) {
    platform::PutBe16(&block[8], static_cast<uint16_t>(data.size()));
    return testing::Run(*drive_, block, DataDirection::kOut, data);
  }
  Answer None(const Block& block) { return testing::Run(*drive_, block, DataDirection::kNone); }

  // Each page goes out as two bytes, high byte first. An empty list is sent as a transfer of no
  // bytes. The ASSERT leaves only this helper, so the calling test runs on after a failure.
  void SetPages(const std::vector<uint16_t>& pages) {
    std::vector<uint8_t> list;
    for (uint16_t page : pages) {
      list.push_back(static_cast<uint8_t>(page >> 8));
      list.push_back(static_cast<uint8_t>(page));
    }
    ASSERT_EQ(Out(SortBlock(vendor::sort::kSetTable, {{3, 0x10}, {11, 4}}), list).scsi_status, 0);
  }

  // Reads the bitmap of the latest scan. Four bytes cover the 32 table blocks of one chip enable.
  std::vector<uint8_t> Result(size_t length) {
    std::vector<uint8_t> bitmap(length);
    Block block = SortBlock(vendor::sort::kGetResult, {{10, 1}});
    platform::PutBe16(&block[8], static_cast<uint16_t>(length));
    EXPECT_EQ(testing::Run(*drive_, block, DataDirection::kIn, bitmap).scsi_status, 0);
    return bitmap;
  }

  DriveConfig config_;
};

TEST_F(DefectScanTest, MarksFlagsAndPagesDecideWhichBlocksAreBad) {
  // Gap blocks are reported bad whatever the marks say, even when no page is read, so this is the
  // least a full scan returns.
  const std::vector<uint32_t> gaps = {12, 13, 14, 15, 28, 29, 30, 31};
  const std::vector<uint32_t> bad = {3, 12, 13, 14, 15, 18, 28, 29, 30, 31};
  struct Case {
    const char* what;
    uint32_t mark_pages;
    std::vector<uint16_t> pages;
    uint8_t flags;
    uint8_t value;
    // A reference, so the two lists above must outlive the cases.
    const std::vector<uint32_t>& expected;
  };
  // With the word line flag a listed number is multiplied by three: {0, 1} reads pages 0 and 3.
  // One marked page is enough unless kEvery is set; then the unmarked page 3 clears blocks 3 and
  // 18 and only the gaps remain.
  const Case cases[] = {
      {"marks on pages 0 and 1, read there", choice::kNandMarkFirstPages, {0, 1}, kSpare, 0, bad},
      {"marks on the last pages, read first", choice::kNandMarkLastPages, {0, 1}, kSpare, 0, gaps},
      {"marks on the last pages, read there", choice::kNandMarkLastPages, {5, 4}, kSpare, 0, bad},
      {"the first data byte carries no mark", choice::kNandMarkFirstPages, {0, 1}, kData, 0, gaps},
      {"the scan value is the mark", choice::kNandMarkFirstPages, {0}, kSpare | kValue, 0, bad},
      {"another scan value", choice::kNandMarkFirstPages, {0}, kSpare | kValue, 0x5A, gaps},
      {"every page must be marked", choice::kNandMarkFirstPages, {0, 5}, kSpare | kEvery, 0, gaps},
      {"every page is marked", choice::kNandMarkAllPages, {0, 5}, kSpare | kEvery, 0, bad},
      {"word lines: pages 0 and 3, any",
       choice::kNandMarkFirstPages,
       {0, 1},
       kSpare | kWordLines,
       0,
       bad},
      {"word lines: page 3 unmarked",
       choice::kNandMarkFirstPages,
       {0, 1},
       kSpare | kWordLines | kEvery,
       0,
       gaps},
      {"no page listed", choice::kNandMarkFirstPages, {}, kSpare, 0, gaps},
  };
  int drive = 0;
  for (const Case& c : cases) {
    // Where the factory marks lie is part of the drive's configuration, so each case makes a new
    // drive in a folder of its own.
    config_.nand.bad_block_mark_pages = c.mark_pages;
    Make(config_, "drive" + std::to_string(drive++));
    SetPages(c.pages);
    ASSERT_EQ(None(ScanBlock(0x10, 0, static_cast<uint16_t>(c.pages.size()), 32, c.flags, c.value))
                  .scsi_status,
              0)
        << c.what;
    EXPECT_EQ(SetBits(Result(4)), c.expected) << c.what;
  }
}

// A run from the first block of die 1: the bitmap still counts from block 0 and ends with the
// run; chip enable 0 has no bad block, only the gap.
TEST_F(DefectScanTest, RunOfOneDieKeepsTheChipsNumbering) {
  Make(config_);
  SetPages({0, 1});
  ASSERT_EQ(None(ScanBlock(0x10, 16, 2, 16, kSpare)).scsi_status, 0);
  const std::vector<uint8_t> bitmap = Result(8);
  // Blocks 12 to 15 stay clear although they are a gap, because the run starts at 16. Byte 2 holds
  // block 18, byte 3 the gap from 28, and the bytes past block 31 read as zero.
  EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x00, 0x00, 0x04, 0xF0, 0, 0, 0, 0}));
  ASSERT_EQ(None(ScanBlock(0x00, 16, 2, 16, kSpare)).scsi_status, 0);
  EXPECT_EQ(SetBits(Result(4)), (std::vector<uint32_t>{28, 29, 30, 31}));
}

TEST_F(DefectScanTest, MalformedScansAreRefusedAtTheirField) {
  Make(config_);
  // Page 2 is valid as a plain page, but as a word line it means page 6, past the last page, 5.
  // That one list serves both kinds of case.
  SetPages({0, 2});
  struct Case {
    const char* what;
    Block block;
    int field;
  };
  // The expected field is the offset of the offending value in the block, as ScanBlock lays it
  // out. The last case fails by one block: 16 + 17 = 33, above the table's 32.
  const Case cases[] = {
      {"chip enable outside", ScanBlock(0x20, 0, 2, 32, kSpare), 3},
      {"channel outside", ScanBlock(0x01, 0, 2, 32, kSpare), 3},
      {"both mark bytes", ScanBlock(0x10, 0, 2, 32, kSpare | kData), 10},
      {"no mark byte", ScanBlock(0x10, 0, 2, 32, kValue), 10},
      {"unused flag", ScanBlock(0x10, 0, 2, 32, kSpare | 0x04), 10},
      {"more pages than listed", ScanBlock(0x10, 0, 3, 32, kSpare), 6},
      {"word line past the block", ScanBlock(0x10, 0, 2, 32, kSpare | kWordLines), 6},
      {"no block", ScanBlock(0x10, 0, 2, 0, kSpare), 8},
      {"past the table", ScanBlock(0x10, 16, 2, 17, kSpare), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::RefusedField(None(c.block)), c.field) << c.what;
  // One refusal for each case above, so the count has to change with the list.
  Refusals(drive_path_).Expect("SORT/10", 9);
}

}  // namespace
}  // namespace sim
