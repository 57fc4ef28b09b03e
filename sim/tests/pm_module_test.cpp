/*
 * Boots a simulated drive in a temporary folder and drives it through raw command blocks, checking
 * status, sense bytes and the bytes that land in the image file lba.img. Small builders lay out
 * the blocks and the entry lists, and the fixtures pass them to the drive and turn failures into
 * sense key and ASC pairs. A partition entry list has to be accepted before sectors of a numbered
 * area can be addressed, and area sectors are then checked at their absolute block in the image.
 * Refusals are declared through Refusals(...).Expect ahead of the command that causes them. Some
 * tests reopen the drive to separate what the folder keeps from what is lost.
 */
#include <gtest/gtest.h>

#include <array>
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

// The booted drive as a disk: its standard commands and the partition manager's areas over the
// same logical blocks.
namespace sim {
namespace {

using platform::DataDirection;

// The last block is 4095. Several tests below declare a local constant of the same name that hides
// this one.
constexpr uint32_t kSectors = 4096;
constexpr uint8_t kPmIndex = 2;  // INQU, NFTL, P.M.

// The block address goes big-endian into bytes 2 to 5 and the block count into bytes 7 and 8; the
// remaining bytes stay zero.
std::array<uint8_t, 10> Cdb10(uint8_t op, uint32_t lba, uint16_t count) {
  std::array<uint8_t, 10> cdb{};
  cdb[0] = op;
  platform::PutBe32(&cdb[2], lba);
  platform::PutBe16(&cdb[7], count);
  return cdb;
}

// Byte 3 carries the area, bytes 4 to 7 a sector counted from the start of that area, not of the
// disk, and bytes 8 and 9 the sector count. Function 0 writes and function 3 reads.
testing::Block PmSectors(uint8_t function, uint8_t area, uint32_t lba, uint16_t count) {
  testing::Block block = testing::VendorBlock(kPmIndex, function, "P.M.", {{3, area}});
  platform::PutBe32(&block[4], lba);
  platform::PutBe16(&block[8], count);
  return block;
}

// Here bytes 8 and 9 hold a length in bytes, where PmSectors puts a count of sectors.
testing::Block PmEntriesBlock(uint16_t length) {
  testing::Block block = testing::VendorBlock(kPmIndex, 2, "P.M.");
  platform::PutBe16(&block[8], length);
  return block;
}

// Entry 0 at the last block, then (start, size, type) per area.
std::vector<uint8_t> Entries(std::initializer_list<std::array<uint32_t, 3>> areas,
                             uint32_t entry0_start = kSectors - 1) {
  // Each entry takes 16 bytes, so two areas give 48 with entry 0. The default start for entry 0
  // uses the 4096-sector constant above; a test with another disk size has to pass its own last
  // block.
  std::vector<uint8_t> bytes(16, 0);
  platform::PutBe32(&bytes[0], entry0_start);
  platform::PutBe32(&bytes[4], 1);
  for (const auto& [start, size, type] : areas) {
    const size_t at = bytes.size();
    bytes.resize(at + 16, 0);
    platform::PutBe32(&bytes[at], start);
    platform::PutBe32(&bytes[at + 4], size);
    bytes[at + 8] = static_cast<uint8_t>(type);
  }
  return bytes;
}

using testing::Good;
// Sense key, ASC of a CHECK CONDITION; (0, 0) for anything else.
std::pair<uint8_t, uint8_t> SenseKeyAndAsc(const Answer& answer) {
  // Thirteen bytes are needed before index 12 can be read. A good answer also gives (0, 0), so a
  // command that wrongly succeeds fails the comparison with an expected pair.
  if (answer.scsi_status != 2 || answer.sense.size() < 13) return {0, 0};
  return {answer.sense[2], answer.sense[12]};
}

// Fixture for a booted drive of 4096 sectors with the other settings left at their defaults.
class BootedDiskTest : public testing::DriveFolderTest {
 protected:
  void SetUp() override {
    DriveConfig config;
    config.initial_state = ControllerState::kBooted;
    config.lba_sectors = kSectors;
    ASSERT_NE(Make(config), nullptr);
  }
  // The reply is written into the caller's buffer through the span, so that buffer must have its
  // final size before the call.
  Answer Send(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data) {
    return drive_->Execute(cdb, direction, data);
  }
  std::string Image() const { return (std::filesystem::path(drive_path_) / "lba.img").string(); }
};

TEST_F(BootedDiskTest, AnswersTheStandardCommandsOverTheImageFile) {
  EXPECT_EQ(testing::ListedModules(*drive_),
            (std::vector<std::string>{"INQU", "NFTL", "P.M.", "TEPF", "NAND"}));
  const std::array<uint8_t, 6> ready{};
  EXPECT_TRUE(Good(Send(ready, DataDirection::kNone, {})));

  std::array<uint8_t, 6> inquiry{0x12, 0, 0, 0, 36, 0};
  std::vector<uint8_t> reply(36);
  ASSERT_TRUE(Good(Send(inquiry, DataDirection::kIn, reply)));
  EXPECT_EQ(reply[0], 0x00);  // direct-access device
  EXPECT_EQ(std::string(reply.begin() + 8, reply.begin() + 16), "Kestrova");
  EXPECT_EQ(std::string(reply.begin() + 16, reply.begin() + 21), "ZE260");

  std::array<uint8_t, 10> capacity{0x25};
  std::vector<uint8_t> size(8);
  ASSERT_TRUE(Good(Send(capacity, DataDirection::kIn, size)));
  // The reply names the last block, not the number of blocks: 0x0FFF is 4095, followed by the
  // block size 0x0200, which is 512.
  EXPECT_EQ(size, (std::vector<uint8_t>{0, 0, 0x0F, 0xFF, 0, 0, 2, 0}));

  // The last two blocks written, read back, and found in the image at their offset.
  std::vector<uint8_t> data(1024);
  // Multiplying by an odd number makes 256 neighbouring bytes all differ, so data shifted by a few
  // bytes would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_TRUE(Good(Send(Cdb10(0x2A, kSectors - 2, 2), DataDirection::kOut, data)));
  std::vector<uint8_t> back(1024);
  ASSERT_TRUE(Good(Send(Cdb10(0x28, kSectors - 2, 2), DataDirection::kIn, back)));
  EXPECT_EQ(back, data);
  // The file has its full length of 4096 * 512 = 2097152 bytes although just two blocks were
  // written.
  EXPECT_EQ(std::filesystem::file_size(Image()), uint64_t{kSectors} * 512);
  const std::string image = testing::ReadFile(Image());
  // Without a length, substr runs to the end of the file: from 4094 * 512 = 2096128 there are
  // exactly 1024 bytes left.
  EXPECT_EQ(image.substr((kSectors - 2) * 512), std::string(data.begin(), data.end()));
  // A block never written reads as zeros.
  ASSERT_TRUE(Good(Send(Cdb10(0x28, 7, 2), DataDirection::kIn, back)));
  // The buffer still held the pattern from the read before, so these zeros must have come from the
  // drive.
  EXPECT_EQ(back, std::vector<uint8_t>(1024, 0));
}

TEST_F(BootedDiskTest, RefusesStandardCommandsItCannotCarryOut) {
  struct Case {
    // Six-byte commands are held in the same ten-byte array, with zeros after their own bytes.
    std::array<uint8_t, 10> cdb;
    size_t length;
    DataDirection direction;
    std::pair<uint8_t, uint8_t> sense;
    const char* refused_as;
  };
  // Sense key 0x05 is an illegal request. The ASC tells the cases apart: 0x21 for a block out of
  // range, 0x24 for a bad field and 0x20 for an unknown operation code.
  const Case cases[] = {
      // One block past the end, and a range that runs over it.
      {Cdb10(0x28, kSectors, 1), 512, DataDirection::kIn, {0x05, 0x21}, "op 0x28"},
      {Cdb10(0x2A, kSectors - 1, 2), 1024, DataDirection::kOut, {0x05, 0x21}, "op 0x2A"},
      // A transfer that is not the block count's.
      {Cdb10(0x28, 0, 2), 512, DataDirection::kIn, {0x05, 0x24}, "op 0x28"},
      // Vital product data pages are not kept.
      {{0x12, 1, 0x80, 0, 36}, 36, DataDirection::kIn, {0x05, 0x24}, "op 0x12"},
      // Nothing here sends MODE SENSE.
      {{0x1A, 0, 0x3F, 0, 192}, 192, DataDirection::kIn, {0x05, 0x20}, "op 0x1A"},
  };
  for (const Case& c : cases) {
    // Declarations for one name add up, so op 0x28, which stands in two cases, ends with two
    // declared refusals.
    Refusals(drive_path_).Expect(c.refused_as, 1);
    std::vector<uint8_t> data(c.length);
    EXPECT_EQ(SenseKeyAndAsc(Send(c.cdb, c.direction, data)), c.sense) << c.refused_as;
  }
  // The refused write began at block 4095, which exists, and ran one block over the end. That no
  // image appears shows it was turned down whole and not carried out in part.
  EXPECT_FALSE(std::filesystem::exists(Image()));
}

TEST_F(BootedDiskTest, PartitionAreasAreViewsOfTheDisk) {
  std::vector<uint8_t> table(12);
  ASSERT_TRUE(Good(Send(testing::VendorBlock(kPmIndex, 1, "P.M."), DataDirection::kIn, table)));
  // Three big-endian numbers: last block 4095, block size 512, and an allocation unit of 8 blocks.
  // The unit is also the size of the reserved stretch at the end of the disk.
  EXPECT_EQ(table, (std::vector<uint8_t>{0, 0, 0x0F, 0xFF, 0, 0, 2, 0, 0, 0, 0, 8}));

  // Area 5 covers blocks 1000 to 1099 and area 1 covers 900 to 999, so the two touch without
  // overlapping.
  std::vector<uint8_t> entries = Entries({{1000, 100, 5}, {900, 100, 1}});
  ASSERT_TRUE(Good(Send(PmEntriesBlock(48), DataDirection::kOut, entries)));
  std::vector<uint8_t> sector(512, 0x5A);
  ASSERT_TRUE(Good(Send(PmSectors(0, 5, 99, 1), DataDirection::kOut, sector)));
  std::vector<uint8_t> table_sector(512, 0xA5);
  ASSERT_TRUE(Good(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, table_sector)));

  // Area 5 sector 99 is block 1099; area 0 starts at the first reserved block.
  const std::string image = testing::ReadFile(Image());
  EXPECT_EQ(image.substr(1099 * 512, 512), std::string(sector.begin(), sector.end()));
  // The reserved stretch starts at 4096 - 8 = 4088, so sector 0 of area 0 lies at byte 4088 * 512
  // = 2093056.
  EXPECT_EQ(image.substr((kSectors - 8) * 512, 512),
            std::string(table_sector.begin(), table_sector.end()));
  std::vector<uint8_t> back(512);

  // The areas hold across a power cycle: the entries are kept in the drive folder.
  Reopen();
  // Without the stored entries no area 5 would be known after the reopen, and this read would be
  // refused.
  ASSERT_TRUE(Good(Send(PmSectors(3, 5, 99, 1), DataDirection::kIn, back)));
  EXPECT_EQ(back, sector);
}

TEST_F(BootedDiskTest, RefusesSectorsOutsideTheirAreaAndListsThatDoNotFit) {
  std::vector<uint8_t> entries = Entries({{1000, 100, 5}});
  ASSERT_TRUE(Good(Send(PmEntriesBlock(32), DataDirection::kOut, entries)));

  struct SectorCase {
    testing::Block block;
    size_t length;
    std::pair<uint8_t, uint8_t> sense;
  };
  // The area bounds decide these cases: area 5 has sectors 0 to 99 and area 0 has sectors 0 to 7.
  // A count that disagrees with the transfer length gives 0x24, as an unknown area does, while
  // leaving an area gives 0x21.
  const SectorCase sector_cases[] = {
      {PmSectors(0, 3, 0, 1), 512, {0x05, 0x24}},    // no entry names area 3
      {PmSectors(0, 5, 99, 2), 1024, {0x05, 0x21}},  // past the area's last sector
      {PmSectors(3, 0, 8, 1), 512, {0x05, 0x21}},    // past the reserved blocks
      {PmSectors(0, 5, 0, 2), 512, {0x05, 0x24}},    // count is not the transfer's
      {PmSectors(3, 5, 0, 0), 0, {0x05, 0x24}},      // nothing to move
  };
  for (const SectorCase& c : sector_cases) {
    Refusals(drive_path_).Expect(testing::CommandOf(c.block), 1);
    std::vector<uint8_t> data(c.length, 0x11);
    // Byte 2 of the block is the function, so the direction follows from it: 0 sends data to the
    // drive, and the 3 used in the other cases fetches it.
    const DataDirection direction = c.block[2] == 0 ? DataDirection::kOut : DataDirection::kIn;
    EXPECT_EQ(SenseKeyAndAsc(Send(c.block, direction, data)), c.sense)
        << testing::CommandOf(c.block);
  }

  // Lists the partition manager cannot keep: each refused as a parameter list, the last list
  // kept.
  std::vector<uint8_t> eight =
      Entries({{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 5}, {5, 1, 6}, {6, 1, 7}});
  std::vector<uint8_t> odd = Entries({{1000, 100, 5}});
  // This leaves 31 bytes, which is not a whole number of 16-byte entries.
  odd.pop_back();
  const std::vector<uint8_t> lists[] = {
      Entries({{1000, 100, 5}}, kSectors - 2),  // entry 0 not at the last block
      Entries({{4000, 89, 5}}),                 // reaches into the reserved blocks
      eight,
      odd,
  };
  // The loop copies each list because Send takes a span of writable bytes and the array is const.
  for (std::vector<uint8_t> list : lists) {
    Refusals(drive_path_).Expect("P.M./2", 1);
    // The block states the list's true length, so the 31-byte list is refused for its content and
    // not for a mismatch with the transfer.
    const Answer answer =
        Send(PmEntriesBlock(static_cast<uint16_t>(list.size())), DataDirection::kOut, list);
    EXPECT_EQ(SenseKeyAndAsc(answer), (std::pair<uint8_t, uint8_t>{0x05, 0x26})) << list.size();
  }
  std::vector<uint8_t> sector(512, 0x33);
  // Sector 99 exists in area 5 under the list written first. Had the list at 4000 or the
  // seven-area list replaced it, area 5 would be shorter and this write would fail.
  EXPECT_TRUE(Good(Send(PmSectors(0, 5, 99, 1), DataDirection::kOut, sector)));
}

testing::Block PmBlock(uint8_t function,
                       std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  return testing::VendorBlock(kPmIndex, function, "P.M.", params);
}

// Works on a copy of the block, so the caller's block is unchanged.
testing::Block WithLength(testing::Block block, uint16_t length) {
  platform::PutBe16(&block[8], length);
  return block;
}

// The partition manager's lock, seed and capability, its allocation unit, the data space the
// booted drive presents below its areas, and an area read from outside.
class PmAccessTest : public testing::DriveFolderTest {
 protected:
  // The tests set lock, capability, unit and size first and then call this, which is why it is not
  // done in SetUp. It overwrites the initial state in any case.
  void Boot(DriveConfig config) {
    config.initial_state = ControllerState::kBooted;
    ASSERT_NE(Make(config), nullptr);
  }
  Answer Send(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data) {
    return drive_->Execute(cdb, direction, data);
  }
  // Asking has a side effect: the drive draws a new seed, and text scrambled with an earlier one
  // no longer unlocks. The value is empty when the drive refuses the command.
  std::optional<uint16_t> Seed() {
    std::vector<uint8_t> reply(2);
    if (!Good(Send(WithLength(PmBlock(8), 2), DataDirection::kIn, reply))) return std::nullopt;
    return platform::GetBe16(reply.data());
  }
  // The text is taken by value because Send needs writable bytes. The length is the text's own, so
  // a shortened text still comes with a matching header.
  Answer Unlock(std::vector<uint8_t> text) {
    return Send(WithLength(PmBlock(255), static_cast<uint16_t>(text.size())), DataDirection::kOut,
                text);
  }
  // The access text as the station sends it: scrambled with the seed in bit order 1.
  std::vector<uint8_t> Scrambled(uint16_t seed) {
    std::vector<uint8_t> text(vendor::pm::kAccessText,
                              vendor::pm::kAccessText + vendor::pm::kAccessTextLength);
    // DataRandomiser changes the buffer in place, hence the copy of the constant text above.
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
  // The three refusals of function 255 are the plain text, the text under the older seed and the
  // text one byte short.
  Refusals(drive_path_).Expect("P.M./0", 1).Expect("P.M./2", 1).Expect("P.M./255", 3);
  // Sense key 0x07 with ASC 0x27 means write protected, which sets the lock apart from a malformed
  // request.
  EXPECT_EQ(SenseKeyAndAsc(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
  EXPECT_EQ(SenseKeyAndAsc(WriteEntries(Entries({{1000, 100, 5}}, kSectors - 1))),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
  // Reads are answered while locked.
  EXPECT_TRUE(Good(Send(PmSectors(3, 0, 0, 1), DataDirection::kIn, sector)));

  // No seed asked for yet: nothing to unscramble with.
  const std::optional<uint16_t> first = Seed();
  ASSERT_TRUE(first.has_value());
  // Bit 15 is masked out, so both 0x0000 and 0x8000 fail here: the lower fifteen bits must hold
  // something.
  EXPECT_NE(*first & 0x7FFF, 0);
  const std::optional<uint16_t> seed = Seed();
  ASSERT_TRUE(seed.has_value());
  EXPECT_NE(*seed, *first) << "every seed is fresh";
  // The text in plain, and the text scrambled with the seed before, stay locked.
  std::vector<uint8_t> plain(vendor::pm::kAccessText,
                             vendor::pm::kAccessText + vendor::pm::kAccessTextLength);
  EXPECT_EQ(SenseKeyAndAsc(Unlock(plain)), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  EXPECT_EQ(SenseKeyAndAsc(Unlock(Scrambled(*first))), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  // The seed is the current one, so the missing last byte is the sole reason for the refusal.
  std::vector<uint8_t> short_text = Scrambled(*seed);
  short_text.pop_back();
  EXPECT_EQ(SenseKeyAndAsc(Unlock(short_text)), (std::pair<uint8_t, uint8_t>{0x05, 0x26}));

  // The same seed still works after three failed attempts: a refused text neither uses it up nor
  // replaces it.
  ASSERT_TRUE(Good(Unlock(Scrambled(*seed))));
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)));
  EXPECT_TRUE(Good(WriteEntries(Entries({{1000, 100, 5}}, kSectors - 1))));

  // The unlock is in the controller's memory: the drive opened afresh is locked again.
  Reopen();
  Refusals(drive_path_).Expect("P.M./0", 1);
  EXPECT_EQ(SenseKeyAndAsc(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x07, 0x27}));
}

TEST_F(PmAccessTest, AnUnlockedDriveTakesWritesWithoutTheText) {
  DriveConfig config;
  config.lba_sectors = 4096;
  Boot(config);
  std::vector<uint8_t> sector(512, 0x5A);
  // This is the write the locked drive refuses first, sent here without a seed or an unlock.
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 0, 1), DataDirection::kOut, sector)));
}

TEST_F(PmAccessTest, TheCapabilityByteAndTheUnitAreTheDrivesOwn) {
  constexpr uint32_t kSectors = 100000;
  DriveConfig config;
  config.lba_sectors = kSectors;
  config.pm_capability = 0x09;
  config.pm_unit = 2048;
  Boot(config);
  // Filled with 0xEE so that the three zero bytes expected after the capability must be written by
  // the drive.
  std::vector<uint8_t> capability(4, 0xEE);
  ASSERT_TRUE(Good(Send(PmBlock(7), DataDirection::kIn, capability)));
  EXPECT_EQ(capability, (std::vector<uint8_t>{0x09, 0, 0, 0}));

  std::vector<uint8_t> table(12);
  ASSERT_TRUE(Good(Send(PmBlock(1), DataDirection::kIn, table)));
  EXPECT_EQ(platform::GetBe32(&table[0]), kSectors - 1);
  EXPECT_EQ(platform::GetBe32(&table[8]), 2048u);

  // The reserved blocks follow the unit: an area may end where they begin, not after.
  Refusals(drive_path_).Expect("P.M./2", 1).Expect("P.M./0", 1);
  // The reserved blocks begin at 100000 - 2048 = 97952. This area starts at 97853 and would end
  // after 97952, one block too far; the next list starts one block lower and fits exactly.
  EXPECT_EQ(SenseKeyAndAsc(WriteEntries(Entries({{kSectors - 2048 - 99, 100, 5}}, kSectors - 1))),
            (std::pair<uint8_t, uint8_t>{0x05, 0x26}));
  ASSERT_TRUE(Good(WriteEntries(Entries({{kSectors - 2048 - 100, 100, 5}}, kSectors - 1))));
  // Area 0 is those 2048 blocks.
  std::vector<uint8_t> sector(512, 0x77);
  // Sector 2047 of area 0 is block 97952 + 2047 = 99999, the last of the disk.
  EXPECT_TRUE(Good(Send(PmSectors(0, 0, 2047, 1), DataDirection::kOut, sector)));
  EXPECT_EQ(SenseKeyAndAsc(Send(PmSectors(0, 0, 2048, 1), DataDirection::kOut, sector)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x21}));
  // Reads the last sector alone, since the whole image is over 51 million bytes.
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
  std::array<uint8_t, 10> capacity_cdb{0x25};
  std::vector<uint8_t> capacity(8);
  ASSERT_TRUE(Good(Send(capacity_cdb, DataDirection::kIn, capacity)));
  EXPECT_EQ(platform::GetBe32(capacity.data()), kSectors - 1);

  // Area 5 covers 3000 to 3999 and area 1 covers 2000 to 2999. The lower one is listed second, so
  // the capacity cannot simply come from the first area in the list.
  ASSERT_TRUE(Good(WriteEntries(Entries({{3000, 1000, 5}, {2000, 1000, 1}}, kSectors - 1))));
  ASSERT_TRUE(Good(Send(capacity_cdb, DataDirection::kIn, capacity)));
  EXPECT_EQ(platform::GetBe32(capacity.data()), 1999u);
  std::vector<uint8_t> block(512, 0x42);
  EXPECT_TRUE(Good(Send(Cdb10(0x2A, 1999, 1), DataDirection::kOut, block)));
  Refusals(drive_path_).Expect("op 0x2A", 1).Expect("op 0x28", 1);
  // Block 2000 exists on the disk but belongs to area 1, so the standard write is refused. The
  // read after it starts at the valid block 1999 and is refused because it runs into 2000.
  EXPECT_EQ(SenseKeyAndAsc(Send(Cdb10(0x2A, 2000, 1), DataDirection::kOut, block)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x21}));
  std::vector<uint8_t> two(1024);
  EXPECT_EQ(SenseKeyAndAsc(Send(Cdb10(0x28, 1999, 2), DataDirection::kIn, two)),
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
  ASSERT_TRUE(Good(WriteEntries(Entries({{1000, 3088, 5}, {0, 1000, 1}}, kSectors - 1))));
  // The areas cover 0 to 999 and 1000 to 4087, right up to the reserved blocks. Not ready with
  // medium not present is the answer then, and unlike the 0x21 cases it is not declared as a
  // refusal.
  EXPECT_EQ(SenseKeyAndAsc(Send(capacity_cdb, DataDirection::kIn, capacity)),
            (std::pair<uint8_t, uint8_t>{0x02, 0x3A}));
}

TEST_F(PmAccessTest, AnAreaIsDumpedWholeWithItsHoles) {
  constexpr uint32_t kSectors = 8192;
  DriveConfig config;
  config.lba_sectors = kSectors;
  Boot(config);
  // Area 5 ends at 4000 + 4184 = 8184, where the reserved blocks begin. Area 1 covers blocks 1000
  // to 3999, so it has 3000 sectors.
  ASSERT_TRUE(Good(WriteEntries(Entries({{4000, 4184, 5}, {1000, 3000, 1}}, kSectors - 1))));
  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7 + 3);
  // The area's last sector is written first and sector 5 second, so the dump must place them by
  // address and not by order of writing.
  ASSERT_TRUE(Good(Send(PmSectors(0, 1, 2999, 1), DataDirection::kOut, sector)));
  ASSERT_TRUE(Good(Send(PmSectors(0, 1, 5, 1), DataDirection::kOut, sector)));

  const std::string path = folder_.File("area1.bin");
  std::string reason;
  ASSERT_TRUE(DumpPmArea(drive_path_, 1, path, &reason)) << reason;
  const std::string dumped = testing::ReadFile(path);
  ASSERT_EQ(dumped.size(), 3000u * 512);
  // Sectors nobody wrote are expected as zeros, and the file keeps the area's full 1536000 bytes.
  std::string expected(3000 * 512, '\0');
  expected.replace(5 * 512, 512, std::string(sector.begin(), sector.end()));
  expected.replace(2999 * 512, 512, std::string(sector.begin(), sector.end()));
  EXPECT_EQ(dumped, expected);
  uint64_t first = 0;
  uint64_t size = 0;
  ASSERT_TRUE(FindPmArea(drive_path_, 1, &first, &size, &reason)) << reason;
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(size, 3000u);

  // The entries name areas 5 and 1. For any other number the call must fail and give the number in
  // its reason.
  EXPECT_FALSE(DumpPmArea(drive_path_, 3, path, &reason));
  EXPECT_NE(reason.find("area 3"), std::string::npos) << reason;
}

// Only the firmware on the flash presents the disk: the boot code knows no standard command.
TEST(BootCodeDisk, RefusesTheStandardCommands) {
  testing::TempFolder folder;
  std::string reason;
  ASSERT_TRUE(CreateDrive(folder.path(), DriveConfig{}, &reason)) << reason;
  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), &reason);
  ASSERT_NE(drive, nullptr) << reason;
  std::array<uint8_t, 10> capacity{0x25};
  std::vector<uint8_t> size(8);
  // The same command is answered by the booted drive. ASC 0x20 says the operation code itself is
  // unknown, not that a field in it is wrong.
  EXPECT_EQ(SenseKeyAndAsc(drive->Execute(capacity, DataDirection::kIn, size)),
            (std::pair<uint8_t, uint8_t>{0x05, 0x20}));
}

}  // namespace
}  // namespace sim
