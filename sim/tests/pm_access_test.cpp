/*
 * Drives the P.M. module of a booted drive through raw command blocks and checks the sense data,
 * the replies and the files in the drive folder. Each test sets up a configuration, calls Boot,
 * and then sends blocks made by the helpers through Send. The area table written by WriteEntries
 * governs what follows: where the sectors of an area land, and how many blocks the ordinary disk
 * commands still reach. Refusals a test provokes on purpose are declared by command and count on
 * the record of drive_path_.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/pm_area.h"
#include "sim_test_support.h"
#include "sorting/data_randomiser.h"
#include "vendor_functions.h"

// The partition manager's lock, seed and capability, its allocation unit, the data space the
// booted drive presents below its areas, and an area read from outside.
namespace sim {
namespace {

using platform::DataDirection;

// The position in that list counted from 0, which the vendor block carries to pick the module.
constexpr uint8_t kPmIndex = 2;  // INQU, NFTL, P.M.

testing::Block PmBlock(uint8_t function,
                       std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  return testing::VendorBlock(kPmIndex, function, "P.M.", params);
}

// The block address counts from the start of the area, not of the disk: sector 5 of an area that
// starts at block 1000 is disk block 1005.
testing::Block PmSectors(uint8_t function, uint8_t area, uint32_t lba, uint16_t count) {
  testing::Block block = PmBlock(function, {{3, area}});
  platform::PutBe32(&block[4], lba);
  platform::PutBe16(&block[8], count);
  return block;
}

// Bytes 8 and 9 hold a length in bytes here, where PmSectors puts a count of sectors. The block is
// taken by value, so the caller's own stays as it was.
testing::Block WithLength(testing::Block block, uint16_t length) {
  platform::PutBe16(&block[8], length);
  return block;
}

// The standard layout of READ(10) and WRITE(10): address in bytes 2 to 5, block count in 7 and 8,
// both big-endian, the rest zero.
std::array<uint8_t, 10> Cdb10(uint8_t op, uint32_t lba, uint16_t count) {
  std::array<uint8_t, 10> cdb{};
  cdb[0] = op;
  platform::PutBe32(&cdb[2], lba);
  platform::PutBe16(&cdb[7], count);
  return cdb;
}

// Entry 0 at the disk's last block, then (start, size, type) per area.
std::vector<uint8_t> Entries(uint32_t sectors,
                             std::initializer_list<std::array<uint32_t, 3>> areas) {
  std::vector<uint8_t> bytes(16, 0);
  platform::PutBe32(&bytes[0], sectors - 1);
  platform::PutBe32(&bytes[4], 1);
  for (const auto& [start, size, type] : areas) {
    // Kept as an offset because the resize may move the buffer. Each entry is 16 bytes with start
    // at 0, size at 4 and type at 8; the bytes not set stay zero.
    const size_t at = bytes.size();
    bytes.resize(at + 16, 0);
    platform::PutBe32(&bytes[at], start);
    platform::PutBe32(&bytes[at + 4], size);
    bytes[at + 8] = static_cast<uint8_t>(type);
  }
  return bytes;
}

bool Good(const Answer& answer) {
  return answer.kind == AnswerKind::kDone && answer.scsi_status == 0;
}
// Gives the sense key and the additional code without the qualifier. Anything but a CHECK
// CONDITION with at least 13 bytes of sense data gives {0, 0}.
std::pair<uint8_t, uint8_t> SenseOf(const Answer& answer) {
  if (answer.scsi_status != 2 || answer.sense.size() < 13) return {0, 0};
  return {answer.sense[2], answer.sense[12]};
}

class PmAccessTest : public testing::DriveFolderTest {
 protected:
  void Boot(DriveConfig config) {
    config.initial_state = ControllerState::kBooted;
    ASSERT_NE(Make(config), nullptr);
  }
  Answer Send(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data) {
    return drive_->Execute(cdb, direction, data);
  }
  // Every request makes the drive draw a new seed, and a text scrambled with the one before no
  // longer unlocks, so call this once and keep the value.
  std::optional<uint16_t> Seed() {
    std::vector<uint8_t> reply(2);
    if (!Good(Send(WithLength(PmBlock(8), 2), DataDirection::kIn, reply))) return std::nullopt;
    return platform::GetBe16(reply.data());
  }
  // The announced length is the size of the text itself, so a shortened text reaches the drive as
  // a shorter transfer.
  Answer Unlock(std::vector<uint8_t> text) {
    return Send(WithLength(PmBlock(255), static_cast<uint16_t>(text.size())), DataDirection::kOut,
                text);
  }
  // The access text as the station sends it: scrambled with the seed in bit order 1.
  std::vector<uint8_t> Scrambled(uint16_t seed) {
    std::vector<uint8_t> text(vendor::pm::kAccessText,
                              vendor::pm::kAccessText + vendor::pm::kAccessTextLength);
    // Scrambles in place, which is why the text is copied into a vector first.
    EXPECT_TRUE(sorting::DataRandomiser(text.data(), seed, static_cast<uint32_t>(text.size()), 1));
    return text;
  }
  Answer WriteEntries(std::vector<uint8_t> entries) {
    return Send(WithLength(PmBlock(2), static_cast<uint16_t>(entries.size())), DataDirection::kOut,
                entries);
  }
};

TEST_F(PmAccessTest, ALockedModuleTakesWritesOnlyAfterTheScrambledAccessText) {
  constexpr uint32_t kSectors = 4096;
  DriveConfig config;
  config.lba_sectors = kSectors;
  config.pm_locked = true;
  Boot(config);
  std::vector<uint8_t> sector(512, 0x5A);
  // The three refusals of function 255 are the unlock attempts below: the plain text, the text
  // under the old seed, and the text one byte short.
  Refusals(drive_path_).Expect("P.M./0", 1).Expect("P.M./2", 1).Expect("P.M./255", 3);
  // Key 0x07 is DATA PROTECT and code 0x27 is write protected, so the lock shows as write
  // protection and not as an illegal request.
  EXPECT_EQ(SenseOf(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
  EXPECT_EQ(SenseOf(WriteEntries(Entries(kSectors, {{1000, 100, 5}}))),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
  // Reads are answered while locked.
  EXPECT_TRUE(Good(Send(PmSectors(3, 0, 0, 1), DataDirection::kIn, sector)));

  // No seed asked for yet: nothing to unscramble with.
  const std::optional<uint16_t> first = Seed();
  ASSERT_TRUE(first.has_value());
  // The low 15 bits must not all be zero: 0x8000 would fail here just as 0 does.
  EXPECT_NE(*first & 0x7FFF, 0);
  const std::optional<uint16_t> seed = Seed();
  ASSERT_TRUE(seed.has_value());
  EXPECT_NE(*seed, *first) << "every seed is fresh";
  // The text in plain, and the text scrambled with the seed before, stay locked.
  std::vector<uint8_t> plain(vendor::pm::kAccessText,
                             vendor::pm::kAccessText + vendor::pm::kAccessTextLength);
  EXPECT_EQ(SenseOf(Unlock(plain)), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  EXPECT_EQ(SenseOf(Unlock(Scrambled(*first))), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  std::vector<uint8_t> short_text = Scrambled(*seed);
  short_text.pop_back();
  EXPECT_EQ(SenseOf(Unlock(short_text)), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));

  // No new seed is fetched: the three refused attempts must leave the current one valid.
  ASSERT_TRUE(Good(Unlock(Scrambled(*seed))));
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)));
  EXPECT_TRUE(Good(WriteEntries(Entries(kSectors, {{1000, 100, 5}}))));

  // The unlock is in the controller's memory: the drive opened afresh is locked again.
  Reopen();
  Refusals(drive_path_).Expect("P.M./0", 1);
  EXPECT_EQ(SenseOf(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
}

TEST_F(PmAccessTest, AnUnlockedDriveTakesWritesWithoutTheText) {
  DriveConfig config;
  config.lba_sectors = 4096;
  // pm_locked keeps its default, so this also holds the default to be unlocked.
  Boot(config);
  std::vector<uint8_t> sector(512, 0x5A);
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)));
}

TEST_F(PmAccessTest, TheCapabilityByteAndTheUnitAreTheDrivesOwn) {
  constexpr uint32_t kSectors = 100000;
  DriveConfig config;
  config.lba_sectors = kSectors;
  config.pm_capability = 0x09;
  config.pm_unit = 2048;
  Boot(config);
  // Filled with 0xEE so that the three zeros after the capability byte must come from the drive.
  std::vector<uint8_t> capability(4, 0xEE);
  ASSERT_TRUE(Good(Send(PmBlock(7), DataDirection::kIn, capability)));
  EXPECT_EQ(capability, (std::vector<uint8_t>{0x09, 0, 0, 0}));

  std::vector<uint8_t> table(12);
  ASSERT_TRUE(Good(Send(PmBlock(1), DataDirection::kIn, table)));
  EXPECT_EQ(platform::GetBe32(&table[0]), kSectors - 1);
  EXPECT_EQ(platform::GetBe32(&table[8]), 2048u);

  // The reserved blocks follow the unit: an area may end where they begin, not after.
  Refusals(drive_path_).Expect("P.M./2", 1).Expect("P.M./0", 1);
  // The reserved blocks begin at 100000 - 2048 = 97952. An area of 100 blocks from 97853 would
  // take in block 97952 and is refused; from 97852 it ends at 97951 and fits.
  EXPECT_EQ(SenseOf(WriteEntries(Entries(kSectors, {{kSectors - 2048 - 99, 100, 5}}))),
            (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  ASSERT_TRUE(Good(WriteEntries(Entries(kSectors, {{kSectors - 2048 - 100, 100, 5}}))));
  // Area 0 is those 2048 blocks.
  std::vector<uint8_t> sector(512, 0x77);
  // Sector 2047 of area 0 is disk block 97952 + 2047 = 99999, the last one; sector 2048 would lie
  // past the disk.
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 2047, 1), DataDirection::kOut, sector)));
  EXPECT_EQ(SenseOf(Send(PmSectors(0, 0, 2048, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x21}));
  // The drive is still open here, so the write must have reached the image file by the time the
  // command was answered. Block n lies at byte n * 512.
  std::ifstream image(drive_path_ + "/lba.img", std::ios::binary);
  image.seekg(static_cast<std::streamoff>(kSectors - 1) * 512);
  std::string last(512, '\0');
  image.read(last.data(), 512);
  EXPECT_EQ(last, std::string(512, 0x77));
}

TEST_F(PmAccessTest, TheDiskShrinksToWhatLiesBelowTheLowestArea) {
  constexpr uint32_t kSectors = 4096;
  DriveConfig config;
  config.lba_sectors = kSectors;
  Boot(config);
  // READ CAPACITY(10) answers the number of the last block, not how many there are, hence the 1
  // taken off below.
  std::array<uint8_t, 10> capacity_cdb{0x25};
  std::vector<uint8_t> capacity(8);
  ASSERT_TRUE(Good(Send(capacity_cdb, DataDirection::kIn, capacity)));
  EXPECT_EQ(platform::GetBe32(capacity.data()), kSectors - 1);

  // The higher area is listed first, so the drive has to look for the lowest start, 2000, and
  // cannot rely on the order of the entries.
  ASSERT_TRUE(Good(WriteEntries(Entries(kSectors, {{3000, 1000, 5}, {2000, 1000, 1}}))));
  ASSERT_TRUE(Good(Send(capacity_cdb, DataDirection::kIn, capacity)));
  EXPECT_EQ(platform::GetBe32(capacity.data()), 1999u);
  std::vector<uint8_t> block(512, 0x42);
  EXPECT_TRUE(Good(Send(Cdb10(0x2A, 1999, 1), DataDirection::kOut, block)));
  Refusals(drive_path_).Expect("op 0x2A", 1).Expect("op 0x28", 1);
  EXPECT_EQ(SenseOf(Send(Cdb10(0x2A, 2000, 1), DataDirection::kOut, block)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x21}));
  std::vector<uint8_t> two(1024);
  // The first block, 1999, is still in range and the second is not: the check has to cover the
  // whole transfer, not just its start.
  EXPECT_EQ(SenseOf(Send(Cdb10(0x28, 1999, 2), DataDirection::kIn, two)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x21}));
  // The table query still answers the whole disk.
  std::vector<uint8_t> table(12);
  ASSERT_TRUE(Good(Send(PmBlock(1), DataDirection::kIn, table)));
  EXPECT_EQ(platform::GetBe32(&table[0]), kSectors - 1);

  // Kept in the drive folder: the drive opened again presents the same.
  Reopen();
  ASSERT_TRUE(Good(Send(capacity_cdb, DataDirection::kIn, capacity)));
  EXPECT_EQ(platform::GetBe32(capacity.data()), 1999u);

  // Areas from block 0 up leave no medium.
  ASSERT_TRUE(Good(WriteEntries(Entries(kSectors, {{1000, 3088, 5}, {0, 1000, 1}}))));
  // With the lowest area at block 0 there is no last block to report, so the answer is NOT READY,
  // medium not present, instead of a capacity.
  EXPECT_EQ(SenseOf(Send(capacity_cdb, DataDirection::kIn, capacity)),
            (std::pair<uint8_t, uint8_t>{0x02, 0x3A}));
}

TEST_F(PmAccessTest, AnAreaIsDumpedWholeWithItsHoles) {
  constexpr uint32_t kSectors = 8192;
  DriveConfig config;
  config.lba_sectors = kSectors;
  Boot(config);
  // The area at block 1000 is addressed as area 1 below although it is the second one listed.
  ASSERT_TRUE(Good(WriteEntries(Entries(kSectors, {{4000, 4184, 5}, {1000, 3000, 1}}))));
  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7 + 3);
  // Only the last sector and sector 5 are written, so 2998 of the 3000 remain holes. Writing the
  // last one checks that the dump runs to the very end of the area.
  ASSERT_TRUE(Good(Send(PmSectors(0, 1, 2999, 1), DataDirection::kOut, sector)));
  ASSERT_TRUE(Good(Send(PmSectors(0, 1, 5, 1), DataDirection::kOut, sector)));

  const std::string path = folder_.File("area1.bin");
  std::string reason;
  // The dump works from the drive folder while drive_ still has it open.
  ASSERT_TRUE(DumpPmArea(drive_path_, 1, path, &reason)) << reason;
  const std::string dumped = testing::ReadFile(path);
  ASSERT_EQ(dumped.size(), 3000u * 512);
  // Holes must come out as zeros, in place and at full length, or the later sectors would shift.
  std::string expected(3000 * 512, '\0');
  expected.replace(5 * 512, 512, std::string(sector.begin(), sector.end()));
  expected.replace(2999 * 512, 512, std::string(sector.begin(), sector.end()));
  EXPECT_EQ(dumped, expected);
  uint64_t first = 0;
  uint64_t size = 0;
  ASSERT_TRUE(FindPmArea(drive_path_, 1, &first, &size, &reason)) << reason;
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(size, 3000u);

  // The table has no area 3; the call must fail and its reason must name the area asked for.
  EXPECT_FALSE(DumpPmArea(drive_path_, 3, path, &reason));
  EXPECT_NE(reason.find("area 3"), std::string::npos) << reason;
}

}  // namespace
}  // namespace sim
