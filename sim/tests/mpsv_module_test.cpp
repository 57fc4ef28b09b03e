// The MPSV test firmware on the simulated controller: its download, parameter block, page
// commands over the flash array and the timing model of its page programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/test_firmware.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kPages = 128;
constexpr uint32_t kPageSize = 2048;
constexpr uint32_t kSpareSize = 64;
constexpr uint8_t kMpsvIndex = 1;  // INQU, MPSV, EXEC, TEPF

testing::Block MpsvBlock(uint8_t function, uint8_t chip = 0, uint16_t block = 0, uint16_t page = 0,
                         uint8_t kilobytes = 0) {
  testing::Block b =
      testing::VendorBlock(kMpsvIndex, function, "MPSV", {{4, chip}, {9, kilobytes}});
  platform::PutBe16(&b[5], block);
  platform::PutBe16(&b[7], page);
  return b;
}

// The parameter block of a station for this flash.
std::vector<uint8_t> Parameters(uint32_t channels = 1, uint32_t banks = 1,
                                uint16_t blocks = kBlocks) {
  std::vector<uint8_t> block(512, 0);
  block[0] = '5';
  block[1] = static_cast<uint8_t>(banks);
  block[2] = static_cast<uint8_t>(channels);
  platform::PutBe16(&block[3], blocks);
  platform::PutBe16(&block[5], kPages);
  platform::PutBe16(&block[7], kPageSize + kSpareSize);
  block[10] = 0x21;
  block[11] = 0x2B;
  block[12] = 0x01;
  block[15] = 0xAA;
  block[16] = 0xAA;
  return block;
}

using testing::Good;
// Sense key, ASC and (for a field in the block) the field.
std::tuple<uint8_t, uint8_t, uint16_t> SenseOf(const Answer& answer) {
  if (answer.scsi_status != 2 || answer.sense.size() < 18) return {0, 0, 0};
  const uint16_t field = answer.sense[15] == 0xC0 ? platform::GetBe16(&answer.sense[16]) : 0;
  return {answer.sense[2], answer.sense[12], field};
}

class MpsvModuleTest : public testing::DriveFolderTest {
 protected:
  // A drive in its boot code that downloads and starts the test firmware.
  void Start(NandConfig nand = {}, uint32_t channels = 1) {
    DriveConfig config;
    config.flash = FlashGeometry{channels, 1, 1, 1, kBlocks, kPages, kPageSize, kSpareSize};
    config.nand = std::move(nand);
    ASSERT_NE(Make(config), nullptr);
    std::string reason;
    const std::string files = folder_.File("FIRSTEXECUTE");
    ASSERT_TRUE(WriteTestFirmwareFiles(files, &reason)) << reason;
    const std::string image = testing::ReadFile(files + "/MPSV270.BIN");
    std::vector<uint8_t> bytes(image.begin(), image.end());
    testing::Block exec = testing::VendorBlock(1, 0, "EXEC");
    platform::PutBe32(&exec[6], static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(Good(testing::Run(*drive_, exec, DataDirection::kOut, bytes)));
    ASSERT_EQ(testing::ListedModules(*drive_),
              (std::vector<std::string>{"INQU", "MPSV", "EXEC", "TEPF"}));
  }
  Answer SetUpFirmware(std::vector<uint8_t> parameters) {
    return testing::Run(*drive_, MpsvBlock(1), DataDirection::kOut, parameters);
  }
  Answer Erase(uint16_t block, uint8_t chip = 0) {
    return testing::Run(*drive_, MpsvBlock(17, chip, block), DataDirection::kNone);
  }
  Answer Program(uint16_t block, uint16_t page, std::vector<uint8_t> data, uint8_t chip = 0) {
    const uint8_t kilobytes = static_cast<uint8_t>(data.size() / 1024);
    return testing::Run(*drive_, MpsvBlock(18, chip, block, page, kilobytes), DataDirection::kOut,
                        data);
  }
  std::vector<uint8_t> Read(uint16_t block, uint16_t page, uint8_t chip = 0) {
    std::vector<uint8_t> data(3 * 1024, 0xEE);
    EXPECT_TRUE(
        Good(testing::Run(*drive_, MpsvBlock(19, chip, block, page, 3), DataDirection::kIn, data)));
    return data;
  }
  // tErase, tProgram and tRead of the last program.
  std::array<uint16_t, 4> Timing() {
    std::vector<uint8_t> record(32, 0xEE);
    testing::Block block = MpsvBlock(0);
    block[3] = 2;
    EXPECT_TRUE(Good(testing::Run(*drive_, block, DataDirection::kIn, record)));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 8, record.end()), std::vector<uint8_t>(24, 0));
    return {platform::GetBe16(&record[0]), platform::GetBe16(&record[2]),
            platform::GetBe16(&record[4]), platform::GetBe16(&record[6])};
  }
  static std::vector<uint8_t> Page(uint8_t fill) { return std::vector<uint8_t>(3 * 1024, fill); }
};

TEST_F(MpsvModuleTest, TakesOnlyAParameterBlockOfItsFlash) {
  Start({}, 2);
  Refusals(drive_path_).Expect("MPSV/17", 1).Expect("MPSV/1", 5);
  EXPECT_EQ(SenseOf(Erase(0)), std::make_tuple(0x05, 0x24, 2)) << "no parameters yet";
  std::vector<uint8_t> fixed = Parameters(2);
  fixed[11] = 0x2C;
  std::vector<uint8_t> check = Parameters(2);
  check[16] = 0xAB;
  std::vector<uint8_t> short_block = Parameters(2);
  short_block.resize(511);
  const std::vector<uint8_t> refused[] = {fixed, check, Parameters(1), Parameters(2, 2),
                                          short_block};
  for (const std::vector<uint8_t>& block : refused) {
    EXPECT_EQ(SenseOf(SetUpFirmware(block)), std::make_tuple(0x05, 0x26, 0));
  }
  // More blocks than the chips have is what the part database may list.
  EXPECT_TRUE(Good(SetUpFirmware(Parameters(2, 1, 2058))));
  EXPECT_TRUE(Good(Erase(0, 0x01)));
}

TEST_F(MpsvModuleTest, ProgramsAndReadsPagesByTheArraysRulesWithTheirTimes) {
  NandConfig nand;
  nand.group_page_type = 5;  // staggered MLC of 128 pages: (0,2) (1,4) (3,6) ...
  nand.timing.erase_us = 2500;
  nand.timing.read_us = 60;
  Start(nand);
  ASSERT_TRUE(Good(SetUpFirmware(Parameters())));
  ASSERT_TRUE(Good(Erase(7)));
  const uint16_t expected_us[] = {450, 450, 1300, 450, 1300};
  for (uint16_t page = 0; page < 5; ++page) {
    ASSERT_TRUE(Good(Program(7, page, Page(static_cast<uint8_t>(page + 1)))));
    EXPECT_EQ(Timing(), (std::array<uint16_t, 4>{5, 2500, expected_us[page], 60})) << page;
  }
  // The page's data area holds the first page-size bytes, its spare area stays erased.
  const std::vector<uint8_t> read = Read(7, 2);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + kPageSize),
            std::vector<uint8_t>(kPageSize, 3));
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + kPageSize, read.end()),
            std::vector<uint8_t>(3 * 1024 - kPageSize, 0xFF));

  // Erase before program, pages in order, and whole kilobytes of at least the page.
  Refusals(drive_path_).Expect("MPSV/18", 3);
  EXPECT_EQ(SenseOf(Program(7, 2, Page(9))), std::make_tuple(0x03, 0x0C, 0));
  EXPECT_EQ(SenseOf(Program(7, 3, Page(9))), std::make_tuple(0x03, 0x0C, 0));
  EXPECT_EQ(SenseOf(Program(7, 5, std::vector<uint8_t>(1024, 1))), std::make_tuple(0x05, 0x24, 9));
}

TEST_F(MpsvModuleTest, FlatBlocksAndTypeZeroProgramEveryPageAlike) {
  NandConfig nand;
  nand.group_page_type = 5;
  nand.flat_program_blocks = 2;
  Start(nand);
  ASSERT_TRUE(Good(SetUpFirmware(Parameters())));
  for (uint16_t block : {0, 1, 2}) {
    ASSERT_TRUE(Good(Erase(block)));
    ASSERT_TRUE(Good(Program(block, 0, Page(1))));
    const uint16_t first = Timing()[2];
    ASSERT_TRUE(Good(Program(block, 1, Page(1))));
    ASSERT_TRUE(Good(Program(block, 2, Page(1))));
    const uint16_t third = Timing()[2];
    if (block < 2) {
      EXPECT_EQ(first, 900);
      EXPECT_EQ(third, 900);
    } else {
      EXPECT_EQ(first, 450);
      EXPECT_EQ(third, 1300);
    }
  }
}

TEST_F(MpsvModuleTest, BlockNumbersWrapAtTheChipsRealBlockCount) {
  Start();
  ASSERT_TRUE(Good(SetUpFirmware(Parameters(1, 1, kBlocks + 10))));
  ASSERT_TRUE(Good(Erase(kBlocks + 2)));
  ASSERT_TRUE(Good(Program(kBlocks + 2, 0, Page(0x3C))));
  EXPECT_EQ(Read(2, 0)[0], 0x3C);
  EXPECT_EQ(Read(kBlocks + 2, 0)[100], 0x3C);
}

// The controller's own erase leaves a factory bad block marked; the test firmware's wipes its
// marks, and the block then reads and works as a good one.
TEST_F(MpsvModuleTest, ItsEraseWipesTheMarksOfAFactoryBadBlock) {
  NandConfig nand;
  nand.factory_bad_blocks = {{0, 0, 9}};
  nand.bad_block_mark_pages = choice::kNandMarkAllPages;
  Start(nand);
  ASSERT_TRUE(Good(SetUpFirmware(Parameters())));
  for (uint16_t page : {0u, 1u, kPages - 2, kPages - 1}) {
    const std::vector<uint8_t> marked = Read(9, page);
    EXPECT_EQ(marked[kPageSize], 0x00) << page;
    EXPECT_EQ(marked[0], 0xFF) << page;
  }
  ASSERT_TRUE(Good(Erase(9)));
  EXPECT_EQ(Read(9, 0)[kPageSize], 0xFF);
  EXPECT_TRUE(Good(Program(9, 0, Page(5))));
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(drive_path_) / "nand" / "wiped-marks.txt"));
  // Wiped for good: the drive opened again has no mark there either.
  Reopen();
  ASSERT_TRUE(Good(SetUpFirmware(Parameters())));
  EXPECT_EQ(Read(9, 1)[kPageSize], 0xFF);
}

}  // namespace
}  // namespace sim
