// How module NAND numbers the blocks of a chip enable of several dies, and the banks it addresses
// under die interleave: one chip enable of two dies of 6 blocks, whose second die the controller
// numbers from block 8.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "die_routing.h"
#include "nand_array.h"
#include "nand_test_support.h"
#include "vendor_functions.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Pattern;
using testing::Target;
namespace nand = vendor::nand;

constexpr uint32_t kDieBlocks = 6;

using testing::SetupBlock;

// The flash parameter block of the drive, its chip enable stated as `factor` banks of
// `bank_blocks` block numbers each.
std::vector<uint8_t> FlashBlock(uint8_t factor, uint16_t bank_blocks) {
  std::vector<uint8_t> b(nand::kFlashBlockLength, 0);
  b[0] = nand::kFlashBlockType;
  b[1] = nand::kFlashBlockLength;
  b[nand::kFlashChannels] = 1;
  b[nand::kFlashBanks] = factor;
  b[nand::kFlashDies] = 2;
  b[nand::kFlashPlanes] = 2;
  platform::PutBe16(&b[nand::kFlashBlocksPerDie], kDieBlocks);
  platform::PutBe16(&b[nand::kFlashPagesPerBlock], 4);
  platform::PutBe16(&b[nand::kFlashPageSize], 2048);
  platform::PutBe16(&b[nand::kFlashSpareSize], 64);
  b[nand::kFlashInterleaveFactor] = factor;
  for (size_t unit = 0; unit < factor; ++unit) {
    platform::PutBe16(&b[nand::kFlashUnitBlocks + 2 * unit], bank_blocks);
  }
  return b;
}

std::vector<uint8_t> ControllerDescriptor(uint8_t banks) {
  std::vector<uint8_t> d(nand::kControllerDescriptorLength, 0);
  d[0] = nand::kControllerDescriptorLength;
  d[1] = nand::kControllerDescriptorType;
  d[nand::kControllerPageSizeCode] = 8;
  d[nand::kControllerPlanes] = 2;
  d[nand::kControllerChannelsBanks] = static_cast<uint8_t>(1 | banks << 4);
  platform::PutBe16(&d[nand::kControllerPagesPerBlock], 4);
  platform::PutBe16(&d[nand::kControllerSpareSize], 64);
  return d;
}

class DieRoutingTest : public testing::NandDriveTest {
 protected:
  void SetUp() override {
    NandDriveTest::SetUp();
    config_.flash = FlashGeometry{1, 1, 2, 2, kDieBlocks, 4, 2048, 64};
  }
  Answer Send(uint8_t sub_code, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> data = record;
    return testing::Run(*drive_, SetupBlock(sub_code, data.size()), DataDirection::kOut, data);
  }
  // The first raw page bytes of page 0 of an array block, read from the array itself once the
  // drive is closed.
  std::vector<uint8_t> ArrayPage(uint32_t block) {
    drive_.reset();
    std::string reason;
    std::unique_ptr<NandArray> array =
        NandArray::Open(folder_.path(), config_.flash, config_.nand, &reason);
    EXPECT_NE(array, nullptr) << reason;
    if (array == nullptr) return {};
    std::vector<uint8_t> bytes(testing::kRawPage);
    std::vector<uint32_t> failed;
    EXPECT_EQ(array->Read({{0, 0, block}, 0}, 0, true, bytes, &failed), NandOutcome::kDone);
    return bytes;
  }
  const std::vector<uint8_t> written_ = Pattern(testing::kPageTransfer, 5);
  const std::vector<uint8_t> raw_written_{written_.begin(), written_.begin() + testing::kRawPage};
};

TEST(DieRoutingRulesTest, BanksNumberTheirDiesOnePowerOfTwoApart) {
  const FlashGeometry two_dies{1, 2, 2, 2, 1000, 64, 8192, 1024};
  EXPECT_EQ(DieStride(two_dies), 1024u);
  EXPECT_EQ(UnitBlocks(two_dies, 1), 2024u);
  EXPECT_EQ(UnitBlocks(two_dies, 2), 1000u);
  EXPECT_FALSE(UnitsFit(two_dies, 3));
  EXPECT_FALSE(UnitsFit(two_dies, 0));
  const FlashGeometry one_die{1, 1, 1, 2, 1000, 64, 8192, 1024};
  EXPECT_EQ(DieStride(one_die), 1000u);
  EXPECT_EQ(UnitBlocks(one_die, 1), 1000u);
  const FlashGeometry four_dies{2, 2, 4, 2, 100, 64, 8192, 1024};
  // Two banks of two dies a chip enable: bank 3 of a channel is chip enable 1, dies 2 and 3.
  const struct {
    uint32_t unit, block;
    std::optional<NandBlockAddress> array;
  } cases[] = {
      {0, 5, NandBlockAddress{1, 0, 5}},
      {0, 133, NandBlockAddress{1, 0, 105}},
      {1, 0, NandBlockAddress{1, 0, 200}},
      {3, 130, NandBlockAddress{1, 1, 302}},
      {0, 100, std::nullopt},
      {0, 228, std::nullopt},
      {0, 256, std::nullopt},
      {4, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArrayBlockOf(four_dies, 2, 1, c.unit, c.block), c.array) << c.unit << "/" << c.block;
    if (c.array) {
      EXPECT_EQ(UnitBlockOf(four_dies, 2, *c.array), (NandBlockAddress{1, c.unit, c.block}));
    }
  }
}

TEST_F(DieRoutingTest, TheSecondDieStartsAtThePowerOfTwoAndTheGapIsNoBlock) {
  Open();
  ASSERT_EQ(testing::SenseOf(Erase(8)), testing::kGood);
  ASSERT_EQ(testing::SenseOf(Write(8, 0, written_)), testing::kGood);
  const auto [answer, bytes] = Read(8, 0);
  EXPECT_EQ(answer.scsi_status, 0);
  for (uint16_t gap : {6, 7, 14, 16}) {
    EXPECT_EQ(testing::RefusedField(Read(gap, 0).first), 3) << gap;
    EXPECT_EQ(testing::RefusedField(Erase(gap)), 6) << gap;
  }
  // Without die interleave there is one bank a chip enable.
  EXPECT_EQ(testing::RefusedField(Read(0, 0, 5, 0, Target(0, 1)).first), 10);
  Refused().Expect("NAND/9", 5).Expect("NAND/0", 4);
  // The page lies in die 1's block 0: block 6 of the chip enable's array.
  EXPECT_EQ(ArrayPage(kDieBlocks), raw_written_);
}

TEST_F(DieRoutingTest, InterleavedBanksAreTheDiesOfTheirChipEnable) {
  Open();
  EXPECT_EQ(Send(nand::kConfigChipSetup, FlashBlock(2, kDieBlocks)).scsi_status, 0);
  EXPECT_EQ(Send(nand::kConfigParameters, ControllerDescriptor(2)).scsi_status, 0);
  EXPECT_EQ(Persisted().units, 2u);
  ASSERT_EQ(testing::SenseOf(Erase(2, Target(0, 1))), testing::kGood);
  ASSERT_EQ(testing::SenseOf(Write(2, 0, written_, 0, Target(0, 1))), testing::kGood);
  // Bank 0 is die 0 alone: block 8 is past it; there is no bank 2.
  EXPECT_EQ(testing::RefusedField(Read(8, 0).first), 3);
  EXPECT_EQ(testing::RefusedField(Read(0, 0, 5, 0, Target(0, 2)).first), 10);
  // A power cycle forgets the banks; the drive keeps them for the firmware it boots.
  Reopen();
  EXPECT_EQ(testing::RefusedField(Read(2, 0, 5, 0, Target(0, 1)).first), 10);
  EXPECT_EQ(Send(nand::kConfigParameters, ControllerDescriptor(2)).scsi_status, 0x02);
  EXPECT_EQ(Persisted().units, 2u);
  EXPECT_EQ(Send(nand::kConfigChipSetup, FlashBlock(1, 8 + kDieBlocks)).scsi_status, 0);
  EXPECT_EQ(Persisted().units, 1u);
  // A unit of more blocks than its bank numbers, or more banks than dies, are no geometry of this
  // flash.
  EXPECT_EQ(Send(nand::kConfigChipSetup, FlashBlock(1, 9 + kDieBlocks)).scsi_status, 0x02);
  EXPECT_EQ(Send(nand::kConfigChipSetup, FlashBlock(4, kDieBlocks)).scsi_status, 0x02);
  Refused().Expect("NAND/9", 3).Expect("NAND/2", 3);
  EXPECT_EQ(ArrayPage(kDieBlocks + 2), raw_written_);
}

// The record viewer's block states: one byte a block number, none for the numbers between.
TEST_F(DieRoutingTest, BlockStatesFollowTheNumbering) {
  config_.nand.factory_bad_blocks = {{0, 0, kDieBlocks + 2}};
  Open();
  testing::Block block = testing::VendorBlock(testing::kNandIndex, 5, "NAND", {{3, 0}, {10, 0}});
  platform::PutBe16(&block[8], 512);
  std::vector<uint8_t> states(512, 0xEE);
  ASSERT_EQ(testing::Run(*drive_, block, DataDirection::kIn, states).scsi_status, 0);
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                         0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(states.begin(), states.begin() + 16), expected);
}

TEST_F(DieRoutingTest, EraseOfEveryBlockReadsTheLdbtSlotsAsBanks) {
  Open();
  ASSERT_EQ(Send(nand::kConfigChipSetup, FlashBlock(2, kDieBlocks)).scsi_status, 0);
  for (uint8_t bank : {0, 1}) {
    for (uint16_t block : {2, 3}) {
      ASSERT_EQ(testing::SenseOf(Write(block, 0, written_, 0, Target(0, bank))), testing::kGood);
    }
  }
  // Slot 0 keeps block 3 of bank 0, slot 1 block 2 of bank 1.
  std::vector<uint8_t> ldbt(4 * choice::kNandLdbtSlotBytes, 0);
  ldbt[0] = 1 << 3;
  ldbt[choice::kNandLdbtSlotBytes] = 1 << 2;
  testing::Block upload = testing::VendorBlock(testing::kNandIndex, 32, "NAND", {{9, 16}, {10, 1}});
  ASSERT_EQ(testing::Run(*drive_, upload, DataDirection::kOut, ldbt).scsi_status, 0);
  testing::Block erase = testing::VendorBlock(testing::kNandIndex, 0, "NAND", {{3, 4}, {10, 0}});
  ASSERT_EQ(testing::Run(*drive_, erase, DataDirection::kNone).scsi_status, 0);
  const std::vector<uint8_t> erased(testing::kRawPage, 0xFF);
  const struct {
    uint32_t array_block;
    bool kept;
  } cases[] = {{2, false}, {3, true}, {kDieBlocks + 2, true}, {kDieBlocks + 3, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ArrayPage(c.array_block), c.kept ? raw_written_ : erased) << c.array_block;
  }
}

}  // namespace
}  // namespace sim
