// The flash array behind module NAND: erase, program, read, bad blocks and injected faults.
#include <gtest/gtest.h>

#include <bitset>

#include "nand_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::kEraseFailure;
using testing::kGood;
using testing::kProgramFailure;
using testing::kProgramRefused;
using testing::kUncorrectable;
using testing::Pattern;
using testing::Target;

// Adds nothing to the shared fixture. Tests that need bad blocks, failures or bit errors fill
// config_.nand before they call Open().
class NandArrayTest : public testing::NandDriveTest {};

// Index 1 is NAND in the list checked first. The boot code lists INQU, EXEC and TEPF, so the same
// index with the NAND tag must be refused there.
TEST_F(NandArrayTest, NandIsOfferedByTheExecuteFirmwareOnly) {
  Open();
  EXPECT_EQ(testing::ListedModules(*drive_), (std::vector<std::string>{"INQU", "NAND"}));
  drive_.reset();
  const std::string boot_folder = NewFolder();
  // A copy of the fixture's configuration, so the second drive differs from the first in its
  // starting state alone.
  DriveConfig boot = config_;
  boot.initial_state = ControllerState::kBootCode;
  ASSERT_TRUE(sim::CreateDrive(boot_folder, boot, nullptr));
  // The boot code has no NAND module: a real one refuses the status query.
  Refusals(boot_folder, testing::WatchFrom::kFirstCommand).Expect("NAND/8", 1);
  std::shared_ptr<Drive> drive = Drive::Open(boot_folder, nullptr);
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> status(64);
  Answer answer =
      testing::Run(*drive, testing::VendorBlock(1, 8, "NAND"), DataDirection::kIn, status);
  EXPECT_EQ(testing::RefusedField(answer), 12);
}

TEST_F(NandArrayTest, PagesReadBackUntilTheirBlockIsErased) {
  Open();
  // Five sectors of 512 bytes, 2560 in all, more than the raw page. The tail of the pattern is
  // sent too but must not come back.
  const std::vector<uint8_t> page = Pattern(testing::kPageTransfer, 3);
  const uint8_t chip = Target(1, 1);
  ASSERT_EQ(testing::SenseOf(Write(13, 2, page, 0, chip)), kGood);
  // No bit errors are configured here, so mode 0x00, which goes through the controller's ECC, must
  // give the same bytes as the raw mode.
  for (uint8_t mode : {0x01, 0x00, 0x40}) {
    auto [answer, data] = Read(13, 2, 5, 0, chip, mode);
    ASSERT_EQ(testing::SenseOf(answer), kGood) << int(mode);
    // The raw page comes back; what lies past it reads 0xFF.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + testing::kRawPage, page.begin()));
    EXPECT_TRUE(std::all_of(data.begin() + testing::kRawPage, data.end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }
  // Other chips, blocks and pages stay erased.
  for (auto [block, page_number, target] :
       {std::tuple{13, 1, chip}, std::tuple{13, 2, Target(1, 0)}, std::tuple{5, 2, chip}}) {
    // Each tuple differs from the programmed page in one coordinate: the page, the chip or the
    // block. A mix-up in any one of them would bring back pattern bytes instead of 0xFF.
    auto [answer, data] =
        Read(static_cast<uint16_t>(block), static_cast<uint16_t>(page_number), 5, 0, target);
    EXPECT_EQ(data, std::vector<uint8_t>(testing::kPageTransfer, 0xFF));
  }
  // A part of the page from sector 2 on.
  auto [part_answer, part] = Read(13, 2, 2, 2, chip);
  // Sector 2 starts at 2 * 512 = 1024, and two sectors end at 2048.
  EXPECT_EQ(part, std::vector<uint8_t>(page.begin() + 1024, page.begin() + 2048));

  ASSERT_EQ(testing::SenseOf(Erase(13, chip)), kGood);
  EXPECT_EQ(Read(13, 2, 5, 0, chip).second, std::vector<uint8_t>(testing::kPageTransfer, 0xFF));
  // The same page takes a program again only because the erase came in between; without it the
  // answer would be kProgramRefused.
  EXPECT_EQ(testing::SenseOf(Write(13, 2, page, 0, chip)), kGood);
  EXPECT_EQ(Status()[1], 0);
}

TEST_F(NandArrayTest, ProgramBeforeEraseIsRefusedCountedAndKept) {
  Open();
  const std::vector<uint8_t> first = Pattern(1024, 1);
  // 1024 bytes fill sectors 0 and 1 and leave sectors 2 to 4 free for the partial program further
  // down.
  ASSERT_EQ(testing::SenseOf(Write(4, 0, first, 0)), kGood);
  // Sectors 1 and 2: sector 1 is programmed.
  EXPECT_EQ(testing::SenseOf(Write(4, 0, Pattern(1024, 2), 1)), kProgramRefused);
  std::vector<uint8_t> status = Status();
  // Byte 1 tells how the last operation ended, while bytes 8 and 9 hold a running big-endian count
  // of refused programs. The next good program clears the first and leaves the second.
  EXPECT_EQ(status[1], 1);
  EXPECT_EQ(platform::GetBe16(&status[8]), 1);
  // The refused program changed nothing; a partial program of the free sectors goes through.
  EXPECT_EQ(Read(4, 0, 2).second, first);
  // 1536 bytes are sectors 2 to 4, which together with the first 1024 bytes make up the full
  // five-sector transfer.
  const std::vector<uint8_t> rest = Pattern(1536, 9);
  EXPECT_EQ(testing::SenseOf(Write(4, 0, rest, 2)), kGood);
  EXPECT_EQ(Status()[1], 0);
  // Sector 4 was filled by the partial program just before, so this is the second refusal.
  EXPECT_EQ(testing::SenseOf(Write(4, 0, Pattern(512, 4), 4)), kProgramRefused);

  // Pages and the count survive a reopen of the drive.
  Reopen();
  auto [answer, data] = Read(4, 0, 5);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
  // The second part is compared only up to the end of the raw page, since the last bytes of its
  // sector 4 lie past it and are not kept.
  EXPECT_TRUE(
      std::equal(rest.begin(), rest.begin() + (testing::kRawPage - 1024), data.begin() + 1024));
  // Two refusals, one before and one after the partial program. The good program in between did
  // not reset the count, and neither did the reopen.
  EXPECT_EQ(platform::GetBe16(&Status()[8]), 2);
  EXPECT_EQ(Persisted().refused_programs, 2u);
  Refused().Expect("NAND/10", 2);
}

TEST_F(NandArrayTest, FactoryBadBlocksAreMarkedInTheSpareAndRefuseAProgram) {
  // Channel 0, chip enable 1, block 3: the same chip that Target(0, 1) addresses below.
  config_.nand.factory_bad_blocks = {{0, 1, 3}};
  Open();
  const uint8_t chip = Target(0, 1);
  for (uint16_t page = 0; page < 4; ++page) {
    std::vector<uint8_t> expected(testing::kPageTransfer, 0xFF);
    // Only the first two pages carry the mark; pages 2 and 3 read fully erased.
    if (page < 2) expected[2048] = 0x00;  // the first spare byte
    EXPECT_EQ(Read(3, page, 5, 0, chip).second, expected) << page;
  }
  // Erasing a bad block is answered as a failure, not as a refusal, so the refusal log expects
  // just the program that follows.
  EXPECT_EQ(testing::SenseOf(Erase(3, chip)), kEraseFailure);
  EXPECT_EQ(Status()[1], 1);
  // Programming a block marked bad breaks the rules of the flash.
  EXPECT_EQ(testing::SenseOf(Write(3, 2, Pattern(512, 1), 0, chip)), kProgramRefused);
  Refused().Expect("NAND/10", 1);
  // The same block of another chip is good.
  EXPECT_EQ(testing::SenseOf(Erase(3, Target(0, 0))), kGood);
  EXPECT_EQ(Read(3, 0, 5).second, std::vector<uint8_t>(testing::kPageTransfer, 0xFF));
}

TEST_F(NandArrayTest, InjectedEraseAndProgramFailures) {
  config_.nand.erase_failures = {{0, 0, 9}};
  // Block 10 of the first chip fails at page 1 only.
  config_.nand.program_failures = {{{0, 0, 10}, 1}};
  Open();
  const std::vector<uint8_t> data = Pattern(512, 5);
  // The injected fault hits the erase alone, so block 9 can still be programmed. This gives the
  // failed erase some data to keep.
  ASSERT_EQ(testing::SenseOf(Write(9, 0, data)), kGood);
  EXPECT_EQ(testing::SenseOf(Erase(9)), kEraseFailure);
  EXPECT_EQ(Read(9, 0, 1).second, data);  // the failed erase left the block as it was

  EXPECT_EQ(testing::SenseOf(Write(10, 1, data)), kProgramFailure);
  EXPECT_EQ(Status()[1], 1);
  EXPECT_EQ(Read(10, 1, 1).second, std::vector<uint8_t>(512, 0xFF));
  // Page 0 of the same block programs well, which ties the failure to one page and not to the
  // whole block.
  EXPECT_EQ(testing::SenseOf(Write(10, 0, data)), kGood);
  EXPECT_EQ(Status()[1], 0);
  EXPECT_EQ(Persisted().refused_programs, 0u);  // a failure is not a refusal
}

// Every erase of the whole array tries the block with an injected erase failure: the block keeps
// its pages, the failure is counted and answered, and every other block is erased all the same.
TEST_F(NandArrayTest, EraseAllTriesEveryBlockAndAnswersTheFailureOfOne) {
  config_.nand.erase_failures = {{1, 0, 2}};
  config_.nand.factory_bad_blocks = {{0, 1, 7}};
  Open();
  const std::vector<uint8_t> data = Pattern(512, 6);
  ASSERT_EQ(testing::SenseOf(Write(1, 0, data)), kGood);
  ASSERT_EQ(testing::SenseOf(Write(15, 3, data, 0, Target(1, 1))), kGood);
  ASSERT_EQ(testing::SenseOf(Write(2, 0, data, 0, Target(1, 0))), kGood);
  for (uint8_t selector : {4, 8, 20}) {
    // The counters keep growing over the three rounds, so each round compares against its own
    // snapshot.
    const DriveCounters before = Counters();
    Answer answer =
        testing::Run(*drive_, testing::EraseBlock(selector, 0, 0), DataDirection::kNone);
    EXPECT_EQ(testing::SenseOf(answer), kEraseFailure) << int(selector);
    const std::vector<uint8_t> status = Status();
    EXPECT_EQ(status[0], 0) << "a failed erase of the array leaves no busy time";
    EXPECT_EQ(status[1], 1) << int(selector);
    const DriveCounters after = Counters();
    // One and not two: the factory bad block is passed over without an attempt, so it adds no
    // failure of its own.
    EXPECT_EQ(after.nand.erase_failures - before.nand.erase_failures, 1u) << int(selector);
    // The attempt counts as an erase of the block even though it failed.
    EXPECT_EQ(after.Block({1, 0, 2}).erases - before.Block({1, 0, 2}).erases, 1u);
    EXPECT_EQ(after.Block({0, 1, 7}).erases, before.Block({0, 1, 7}).erases)
        << "the controller checks the bad-block mark first";
    EXPECT_EQ(after.Block({0, 0, 0}).erases - before.Block({0, 0, 0}).erases, 1u);
  }
  EXPECT_EQ(Read(1, 0, 1).second, std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(Read(15, 3, 1, 0, Target(1, 1)).second, std::vector<uint8_t>(512, 0xFF));
  // The data outlives all three rounds, because the block fails its erase in each of them.
  EXPECT_EQ(Read(2, 0, 1, 0, Target(1, 0)).second, data);
}

// Counts the bits that differ in bytes from up to, but not including, to. Both vectors must hold
// at least to bytes, as nothing here checks it.
size_t FlippedBits(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from,
                   size_t to) {
  size_t flipped = 0;
  // XOR leaves a 1 wherever the two bytes differ: 0x0F ^ 0x0D = 0x02, one flipped bit.
  for (size_t i = from; i < to; ++i) flipped += std::bitset<8>(a[i] ^ b[i]).count();
  return flipped;
}

TEST_F(NandArrayTest, BitErrorsShowInRawReadsAndTheControllerEccCorrectsUpToItsStrength) {
  config_.nand.codeword_size = 512;
  config_.nand.ecc_bits = 40;
  // Code word 1 gets 5 flipped bits, within the strength of 40, and code word 2 gets 41, one more
  // than can be corrected.
  config_.nand.bit_errors = {{{{0, 0, 1}, 0}, 1, 5}, {{{0, 0, 1}, 0}, 2, 41}};
  Open();
  const std::vector<uint8_t> page = Pattern(testing::kPageTransfer, 8);
  ASSERT_EQ(testing::SenseOf(Write(1, 0, page)), kGood);

  auto [raw_answer, raw] = Read(1, 0, 5);
  ASSERT_EQ(testing::SenseOf(raw_answer), kGood);
  EXPECT_EQ(FlippedBits(raw, page, 0, 512), 0u);
  EXPECT_EQ(FlippedBits(raw, page, 512, 1024), 5u);
  EXPECT_EQ(FlippedBits(raw, page, 1024, 1536), 41u);
  EXPECT_EQ(FlippedBits(raw, page, 1536, testing::kRawPage), 0u);
  EXPECT_EQ(Read(1, 0, 5).second, raw);  // the same bits on every read

  // Through the controller's ECC: code word 1 is corrected, code word 2 is not.
  auto [corrected_answer, corrected] = Read(1, 0, 2, 0, 0, 0x00);
  // Two sectors cover code words 0 and 1 only, so the hopeless code word 2 is not part of this
  // read. The five-sector read below includes it and fails as a whole.
  EXPECT_EQ(testing::SenseOf(corrected_answer), kGood);
  EXPECT_EQ(corrected, std::vector<uint8_t>(page.begin(), page.begin() + 1024));
  auto [failed_answer, failed] = Read(1, 0, 5, 0, 0, 0x00);
  EXPECT_EQ(testing::SenseOf(failed_answer), kUncorrectable);
  EXPECT_EQ(failed, std::vector<uint8_t>(testing::kPageTransfer, 0xEE));  // no data moved
  const std::vector<uint8_t> status = Status();
  // The 0xFF sits at status byte 4 + 2 = 6, in step with code word 2; the other three bytes stay
  // 0.
  EXPECT_EQ(std::vector<uint8_t>(status.begin() + 4, status.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0xFF, 0}));
}

// One command that must be refused: its block, the direction and size of its transfer, and the
// byte of the block the refusal has to point at.
struct AddressCase {
  const char* name;
  testing::Block block;
  DataDirection direction;
  size_t length;
  // For page commands this is 3 for the block number, 5 for the page, 7 for the column, 8 for the
  // sector count and 10 for the chip.
  int field;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Failure messages then show the case's name instead of raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << c.name;
}

class NandAddressTest : public testing::NandDriveTest,
                        public ::testing::WithParamInterface<AddressCase> {};

TEST_P(NandAddressTest, CommandsOutsideTheArrayAreRefusedWithoutData) {
  Open();
  const AddressCase& c = GetParam();
  std::vector<uint8_t> data(c.length, 0xEE);
  Answer answer = testing::Run(*drive_, c.block, c.direction, data);
  EXPECT_EQ(testing::RefusedField(answer), c.field);
  Refused().Expect(testing::CommandOf(c.block), 1);
  // The 0xEE fill shows whether a refused read wrote anything into the host's buffer.
  EXPECT_EQ(data, std::vector<uint8_t>(c.length, 0xEE));
  // Many cases aim at block 0, page 0, so a program that slipped through would show here. The read
  // also proves that the drive still answers after a refusal.
  EXPECT_EQ(Read(0, 0, 5).second, std::vector<uint8_t>(testing::kPageTransfer, 0xFF));
}

// Builds a table command with its unit count, big-endian, in bytes 8 and 9. The one case using it
// claims 3 units for 2048 bytes, which 3 does not divide.
testing::Block Table(uint8_t function, uint16_t units) {
  testing::Block block = testing::VendorBlock(testing::kNandIndex, function, "NAND");
  platform::PutBe16(&block[8], units);
  return block;
}

INSTANTIATE_TEST_SUITE_P(
    SimNand, NandAddressTest,
    ::testing::Values(
        AddressCase{"BlockPastTheDies", testing::PageBlock(10, 16, 0, 0, 1, 0, 1),
                    DataDirection::kOut, 512, 3},
        AddressCase{"PagePastTheBlock", testing::PageBlock(9, 0, 4, 0, 1, 0, 1), DataDirection::kIn,
                    512, 5},
        AddressCase{"ChannelPastTheArray", testing::PageBlock(10, 0, 0, 0, 1, Target(2, 0), 1),
                    DataDirection::kOut, 512, 10},
        AddressCase{"ChipEnablePastTheArray", testing::PageBlock(9, 0, 0, 0, 1, Target(0, 2), 1),
                    DataDirection::kIn, 512, 10},
        AddressCase{"SectorCountOtherThanTheTransfer", testing::PageBlock(10, 0, 0, 0, 2, 0, 1),
                    DataDirection::kOut, 512, 8},
        AddressCase{"NoSectors", testing::PageBlock(9, 0, 0, 0, 0, 0, 1), DataDirection::kIn, 0, 8},
        AddressCase{"ColumnPastThePage", testing::PageBlock(10, 0, 0, 5, 1, 0, 1),
                    DataDirection::kOut, 512, 7},
        AddressCase{"TransferPastThePage", testing::PageBlock(9, 0, 0, 4, 2, 0, 1),
                    DataDirection::kIn, 1024, 8},
        AddressCase{"EraseBlockPastTheDies", testing::EraseBlock(0x80, 16, 0), DataDirection::kNone,
                    0, 6},
        AddressCase{"EraseSelectorUnknown", testing::EraseBlock(0x03, 0, 0), DataDirection::kNone,
                    0, 3},
        AddressCase{"SetupSubCodeOfNoRecord",
                    testing::VendorBlock(testing::kNandIndex, 2, "NAND", {{3, 3}}),
                    DataDirection::kOut, 30, 3},
        AddressCase{"TableUnitsOtherThanTheData", Table(32, 3), DataDirection::kOut, 2048, 8},
        AddressCase{"RegisterPieceOfAMissingDie",
                    testing::VendorBlock(testing::kNandIndex, 19, "NAND", {{11, 0x20}}),
                    DataDirection::kIn, 512, 11},
        AddressCase{"RegisterPieceLongerThan1024",
                    testing::VendorBlock(testing::kNandIndex, 18, "NAND"), DataDirection::kOut,
                    1536, 8},
        AddressCase{"FeatureOfAMissingChip",
                    testing::VendorBlock(testing::kNandIndex, 17, "NAND", {{10, 0x30}}),
                    DataDirection::kIn, 4, 10},
        // The read-retry image read: bytes 3..7 must be one of its three parameter sets, and the
        // transfer that set's size.
        AddressCase{"RetryImageReadWithAWrongCount",
                    testing::VendorBlock(testing::kNandIndex, 17, "NAND",
                                         {{3, 0x40}, {4, 0xFF}, {5, 0x4D}, {6, 0xCC}, {7, 2}}),
                    DataDirection::kIn, 1026, 3},
        AddressCase{"RetryImageReadWithAWrongParameterByte",
                    testing::VendorBlock(testing::kNandIndex, 17, "NAND",
                                         {{3, 0x52}, {4, 0x38}, {5, 0x01}, {6, 0x38}, {7, 2}}),
                    DataDirection::kIn, 528, 3},
        AddressCase{"RetryImageReadOfAnotherSize",
                    testing::VendorBlock(testing::kNandIndex, 17, "NAND",
                                         {{3, 0x00}, {4, 0xAE}, {5, 0x4D}, {6, 0xB0}, {7, 1}}),
                    DataDirection::kIn, 528, 8}));

}  // namespace
}  // namespace sim
