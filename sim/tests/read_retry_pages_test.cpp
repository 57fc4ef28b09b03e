// Pages that read good only with read retry: how drive.ini names them, and what the sorting
// firmware's compare reports for them without and with retry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;
using testing::TempFolder;

constexpr uint8_t kSortIndex = 1;  // INQU 0, SORT 1

TEST(SimReadRetryConfigTest, PagesAndBlocksSurviveTheFolderAndBadOnesAreRefused) {
  TempFolder folder;
  DriveConfig config;
  config.flash = FlashGeometry{1, 2, 1, 2, 16, 4, 2048, 64};
  // An item is an address, an optional page and the retry level from which it reads good. Without
  // a page it stands for the whole block.
  config.nand.read_retry = {{{0, 1, 5}, 3, 2}, {{0, 0, 7}, std::nullopt, 9}};
  std::string reason;
  ASSERT_TRUE(CreateDrive(folder.File("good"), config, &reason)) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.File("good"), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded.nand.read_retry, config.nand.read_retry);
  // Pins the text form as well as the round trip: the page is a fourth number before the @, and a
  // whole block leaves it out.
  EXPECT_NE(testing::ReadFile(folder.File("good/drive.ini")).find("read_retry = 0/1/5/3@2,0/0/7@9"),
            std::string::npos);

  // Each item breaks one limit of the geometry above: second address number 2 where 0 and 1 exist,
  // page 4 where pages run from 0 to 3, and level 0.
  const struct {
    NandReadRetry item;
    const char* why;
  } refused[] = {
      {{{0, 2, 5}, std::nullopt, 1}, "outside the flash"},
      {{{0, 0, 5}, 4, 1}, "the page is outside the flash"},
      {{{0, 0, 5}, 0, 0}, "levels are counted from 1"},
  };
  // The list is replaced on each pass, so every refusal comes from a single item.
  for (const auto& c : refused) {
    config.nand.read_retry = {c.item};
    EXPECT_FALSE(CreateDrive(folder.File("bad"), config, &reason)) << c.why;
    EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
  }
  // In order: no level, a level that is not a number, an address one number short, and one number
  // too many.
  for (const char* text : {"0/0/5", "0/0/5@x", "0/0@2", "0/0/5/1/2@3"}) {
    EXPECT_FALSE(ParseNandReadRetry(text).has_value()) << text;
  }
}

// Block 2 of chip enable 0 reads good from retry level 3 on, page 1 of block 4 from level 8 (one
// past the last level the firmware reaches).
class SimReadRetryCompareTest : public testing::DriveFolderTest {
 protected:
  void SetUp() override {
    DriveConfig config;
    config.initial_state = ControllerState::kSortingFirmware;
    config.flash = FlashGeometry{1, 1, 1, 2, 16, 4, 2048, 64};
    config.nand.read_retry = {{{0, 0, 2}, std::nullopt, 3},
                              {{0, 0, 4}, 1, choice::kSortReadRetryLevels + 1}};
    Make(config);
    // The order matters: parameters and pattern must be in place before the operations use them,
    // and the blocks are erased before they are written. The compare in the tests then checks the
    // pages against this pattern.
    ASSERT_EQ(Out(vendor::sort::kSetParameter, {},
                  {0x08, 0x40, 0x02, 0x0E, 0x08, 0x00, 0x00, 0x08, 0, 0, 10, 6, 4, 4, 0, 0}),
              0);
    ASSERT_EQ(Out(vendor::sort::kSetPattern, {}, std::vector<uint8_t>(4096, 0x5A)), 0);
    ASSERT_EQ(Operation(choice::kSortOperationErase, 0), 0);
    ASSERT_EQ(Operation(choice::kSortOperationWrite, 0), 0);
  }

  uint8_t Out(uint8_t function, std::initializer_list<std::pair<size_t, uint8_t>> params,
              std::vector<uint8_t> data) {
    Block block = testing::VendorBlock(kSortIndex, function, "SORT", params);
    platform::PutBe16(&block[8], static_cast<uint16_t>(data.size()));
    return testing::Run(*drive_, block, DataDirection::kOut, data).scsi_status;
  }
  // Blocks 0-5 of the unit; `options` in the top two bits of byte 10.
  uint8_t Operation(uint8_t operation, uint8_t options, uint16_t record_mode = 0) {
    Block block = testing::VendorBlock(kSortIndex, vendor::sort::kSortingOperation, "SORT",
                                       {{3, 0x11}, {6, operation}});
    platform::PutBe16(&block[4], record_mode);
    platform::PutBe16(&block[8], 6);
    // Just the lowest two bits of the options survive the shift and the cast: 1 becomes 0x40 and 3
    // becomes 0xC0.
    block[10] = static_cast<uint8_t>(options << 6);
    return testing::Run(*drive_, block, DataDirection::kNone).scsi_status;
  }
  // One byte a block: bit p set when page p failed.
  std::vector<uint8_t> ComparePages(uint8_t options) {
    // Runs the compare with page records first and then fetches them with a second command. EXPECT
    // is used because ASSERT cannot return from a function with a value; after a failure the zeros
    // returned would read as no failed page.
    EXPECT_EQ(Operation(choice::kSortOperationReadCompare, options, choice::kSortRecordPage), 0);
    std::vector<uint8_t> records(6);
    Block block = testing::VendorBlock(kSortIndex, vendor::sort::kGetResult, "SORT", {{10, 1}});
    platform::PutBe16(&block[8], static_cast<uint16_t>(records.size()));
    EXPECT_EQ(testing::Run(*drive_, block, DataDirection::kIn, records).scsi_status, 0);
    return records;
  }
};

TEST_F(SimReadRetryCompareTest, RetryReadsThePagesOfTheLevelsItReaches) {
  // 0x0F is pages 0 to 3 of block 2, and 0x02 is page 1 of block 4. With retry block 2 clears,
  // since level 3 is within reach, while block 4 keeps its bit because its level lies one past the
  // last.
  EXPECT_EQ(ComparePages(0), (std::vector<uint8_t>{0, 0, 0x0F, 0, 0x02, 0}));
  EXPECT_EQ(ComparePages(choice::kSortOptionReadRetry),
            (std::vector<uint8_t>{0, 0, 0, 0, 0x02, 0}));
}

TEST_F(SimReadRetryCompareTest, ARetryTableWithSetsInForceReadsWithRetry) {
  std::vector<uint8_t> table(1024, 0);
  ASSERT_EQ(Out(vendor::sort::kSetTable, {{11, choice::kSortTableReadRetry}}, table), 0);
  EXPECT_EQ(ComparePages(0)[2], 0x0F);  // a cleared table: no retry
  // The set count is what puts the table in force. The compare below still passes options 0, so
  // the retry comes from the table alone.
  table[choice::kSortReadRetrySetCountByte] = 16;
  ASSERT_EQ(Out(vendor::sort::kSetTable, {{11, choice::kSortTableReadRetry}}, table), 0);
  EXPECT_EQ(ComparePages(0), (std::vector<uint8_t>{0, 0, 0, 0, 0x02, 0}));
}

}  // namespace
}  // namespace sim
