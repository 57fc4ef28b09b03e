/*
 * Checks how the device lays out, writes and formats partitions, and how two NAND switches send
 * their commands. The partition tests attach a FakePartitionManager to state_, build a list on
 * device_ and apply it. They then compare what reached the fake, entries and area writes, with the
 * host-order record the device keeps; sizes and starts are in 512-byte sectors. Refusals are
 * proved by counting requests, so the log in state_->requests is cleared between the steps of a
 * test. The switch tests need no fake and look at raw command blocks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "pm_fake_drive.h"
#include "station/device/nand_switches.h"
#include "station/device/pm_records.h"
#include "vendor_cmd_test_support.h"

namespace station::testing {
namespace {

constexpr uint32_t kLostRequest = platform::error::kSemTimeout;
const uint8_t kEntryName[kPmNameLength] = {0x80, 'B', 'O', 'O', 'T', 0, 0};

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& data, size_t offset, size_t length) {
  return std::vector<uint8_t>(data.begin() + static_cast<long>(offset),
                              data.begin() + static_cast<long>(offset + length));
}
std::vector<uint8_t> Be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

class PartitionsTest : public VendorDeviceTest {
 protected:
  void SetUp() override {
    VendorDeviceTest::SetUp();
    LearnModules(AllModules());
  }
  // Entry 0 and partitions of the given (type, size).
  void MakeList(const std::vector<std::pair<uint8_t, uint32_t>>& partitions) {
    // Resetting first lets a test call this again to replace the list, as the exact-fit case does.
    // ApplyPartitionList refuses a list whose first entry is not of type 0 and size 1.
    ASSERT_TRUE(device_.ResetPartitionList());
    ASSERT_TRUE(device_.AddPartition(0, 1, kEntryName));
    for (auto [type, size] : partitions) ASSERT_TRUE(device_.AddPartition(type, size, nullptr));
  }
  // The data of the table sector write (P.M. 0 to area 0, sector 0).
  std::vector<uint8_t> TableSector() const {
    // The first match is taken, so a test that applies a list twice has to clear the requests in
    // between, or it would get the older sector again.
    for (const RecordedRequest& request : requests()) {
      if (request.cdb[2] == 0 && request.cdb[3] == 0 && request.transfer_length == 512) {
        return request.data_out;
      }
    }
    ADD_FAILURE() << "no table sector written";
    return std::vector<uint8_t>(512, 0);
  }

  platform::testing::InstalledFakeClock clock_;
};

TEST_F(PartitionsTest, LaysThePartitionsOutFromTheEndOfTheDrive) {
  // The last sector is 999, so the drive holds 1000. Eight are set aside at the end, which puts
  // entry 1 at 1000 - 8 - 100 = 892 and entry 2 at 892 - 50 = 842. Entry 0 points at sector 999
  // itself.
  FakePartitionManager pm(999, 8);
  pm.Serve(*state_);
  MakeList({{5, 100}, {1, 50}});
  ASSERT_TRUE(device_.ApplyPartitionList());

  // The entries, big-endian on the wire: entry 0 at the last sector, then downwards.
  const std::vector<uint8_t>& entries = pm.entries();
  ASSERT_EQ(entries.size(), 48u);
  EXPECT_EQ(Bytes(entries, 0, 9), (std::vector<uint8_t>{0, 0, 0x03, 0xE7, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Bytes(entries, 9, 7), std::vector<uint8_t>(kEntryName, kEntryName + 7));
  EXPECT_EQ(Bytes(entries, 16, 9), (std::vector<uint8_t>{0, 0, 0x03, 0x7C, 0, 0, 0, 100, 5}));
  EXPECT_EQ(Bytes(entries, 32, 9), (std::vector<uint8_t>{0, 0, 0x03, 0x4A, 0, 0, 0, 50, 1}));

  // The table sector: the header with the total and the last index, entries 1.. without entry 0.
  const std::vector<uint8_t> sector = TableSector();
  // The total counts the eight reserved sectors instead of entry 0's size of 1: 8 + 100 + 50 =
  // 158. Byte 9 is the index of the last entry, 2, not the number of entries.
  EXPECT_EQ(Bytes(sector, 0, 16),
            (std::vector<uint8_t>{'P', '.', 'M', '.', 0, 0, 0, 158, 0, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(sector, 16, 32), Bytes(entries, 16, 32));
  EXPECT_EQ(Bytes(sector, 48, 464), std::vector<uint8_t>(464, 0));

  // The record stays in host order.
  EXPECT_EQ(uint32_t{device_.partition_list().entries[0].start}, 999u);
  EXPECT_EQ(uint32_t{device_.partition_list().entries[1].start}, 892u);
  EXPECT_EQ(uint32_t{device_.partition_list().entries[2].start}, 842u);
  EXPECT_EQ(uint32_t{device_.partition_list().header.total}, 158u);
  EXPECT_EQ(uint32_t{device_.partition_list().header.last_index}, 2u);
}

TEST_F(PartitionsTest, RefusesALayoutLargerThanTheDriveBeforeAnyWrite) {
  // Sectors 0 to 99 make 100, while the list needs 100 + 8 = 108. The drive has to be asked for
  // its size first, hence one query before the refusal.
  FakePartitionManager pm(99, 8);
  pm.Serve(*state_);
  MakeList({{5, 100}});
  EXPECT_FALSE(device_.ApplyPartitionList());
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].cdb[2], 1);  // the table query only

  // One sector less fits exactly: 92 + 8 = 100.
  state_->requests.clear();
  MakeList({{5, 92}});
  EXPECT_TRUE(device_.ApplyPartitionList());
  EXPECT_EQ(uint32_t{device_.partition_list().entries[1].start}, 0u);
}

TEST_F(PartitionsTest, RefusesAListWithoutItsFirstEntryWithoutACommand) {
  ASSERT_TRUE(device_.ResetPartitionList());
  EXPECT_FALSE(device_.ApplyPartitionList());  // no entry added
  // AddPartition accepts a wrong first entry, and the check comes when the list is applied. Here
  // the type is right but the size is 2; further down the size is right but the type is 3.
  ASSERT_TRUE(device_.AddPartition(0, 2, nullptr));
  EXPECT_FALSE(device_.ApplyPartitionList());
  ASSERT_TRUE(device_.ResetPartitionList());
  ASSERT_TRUE(device_.AddPartition(3, 1, nullptr));
  EXPECT_FALSE(device_.ApplyPartitionList());
  EXPECT_TRUE(requests().empty());
}

TEST_F(PartitionsTest, HoldsSevenEntriesAtMost) {
  // MakeList has already added entry 0, so these six fill the seven places. The refused eighth
  // leaves the count unchanged.
  MakeList({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  EXPECT_FALSE(device_.AddPartition(7, 1, nullptr));
  EXPECT_EQ(device_.pm_entry_count(), 7u);
}

TEST_F(PartitionsTest, KeyRecordScrambledAndPlain) {
  FakePartitionManager pm(999, 8);
  pm.Serve(*state_);
  MakeList({{5, 100}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  EXPECT_EQ(Bytes(TableSector(), 128, 82), std::vector<uint8_t>(82, 0));

  state_->requests.clear();
  device_.SetPmText(std::string("abc\0def", 7));
  EXPECT_EQ(device_.pm_text(), "abc");
  ASSERT_TRUE(device_.ApplyPartitionList());
  const std::vector<uint8_t> record = Bytes(TableSector(), 128, 82);
  // Byte 1 is the text length, bytes 2 to 17 hold the scrambled text and bytes 18 to 33 the plain
  // one; what follows stays zero.
  std::vector<uint8_t> expected(82, 0);
  expected[0] = 0x52;
  expected[1] = 3;
  // Character i is XORed with 0x5A + i: 'a' is 0x61 ^ 0x5A = 0x3B, 'b' is 0x62 ^ 0x5B = 0x39, 'c'
  // is 0x63 ^ 0x5C = 0x3F.
  expected[2] = 0x3B;
  expected[3] = 0x39;
  expected[4] = 0x3F;
  // Unused places are scrambled as zero characters, so the bare key shows, from 0x5D at i = 3 to
  // 0x69 at i = 15.
  for (size_t i = 3; i < 16; ++i) expected[2 + i] = static_cast<uint8_t>(0x5A + i);
  expected[18] = 'a';
  expected[19] = 'b';
  expected[20] = 'c';
  EXPECT_EQ(record, expected);
  EXPECT_EQ(expected[5], 0x5D);

  // Only the first 16 characters are kept.
  const PmTextRecord long_text =
      BuildPmTextRecord(reinterpret_cast<const uint8_t*>("0123456789ABCDEFGH"), 18);
  EXPECT_EQ(long_text[33], 'F');
  EXPECT_EQ(long_text[34], 0);
}

TEST_F(PartitionsTest, DescriptorImageWithItsExtentTable) {
  FakePartitionManager pm(999, 8);
  pm.Serve(*state_);
  device_.ResetDescriptor();
  ASSERT_TRUE(device_.AddDescriptorEntry(0, 1, nullptr));
  ASSERT_TRUE(device_.AddDescriptorEntry(5, 100, nullptr));
  ASSERT_TRUE(device_.ApplyDescriptor());
  const std::vector<uint8_t> sector = TableSector();
  // Entry 0 is dropped from the sector: everything from byte 32 moves up by 16.
  EXPECT_EQ(Bytes(sector, 0, 10), (std::vector<uint8_t>{'P', '.', 'M', '.', 0, 0, 0, 108, 0, 1}));
  EXPECT_EQ(Bytes(sector, 160 - 16, 10),
            (std::vector<uint8_t>{'M', 'a', 'r', 'v', 'e', 'l', 'o', 0, 0, 0}));
  // Pairs of start and size, big-endian: (999, 1) for entry 0, then (892, 100) for entry 1. Entry
  // 0 keeps its pair here although its entry is dropped from the sector.
  std::vector<uint8_t> extents = Be32(999);
  for (auto part : {Be32(1), Be32(892), Be32(100)})
    extents.insert(extents.end(), part.begin(), part.end());
  EXPECT_EQ(Bytes(sector, 192 - 16, 16), extents);
  EXPECT_EQ(pm.entries().size(), 32u);
}

TEST_F(PartitionsTest, ImageGoesInPiecesOf128Sectors) {
  FakePartitionManager pm(0x400000, 8);
  pm.Serve(*state_);
  std::vector<uint8_t> image(65536 * 2 + 512);
  // Adding the sector number makes neighbouring sectors differ; i alone would repeat every 256
  // bytes.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 512 + i);
  ASSERT_TRUE(device_.WritePmImage(4, image.data(), static_cast<uint32_t>(image.size())));
  ASSERT_EQ(pm.writes().size(), 3u);
  EXPECT_EQ(pm.writes()[0].lba, 0u);
  EXPECT_EQ(pm.writes()[1].lba, 128u);
  EXPECT_EQ(pm.writes()[2].lba, 256u);
  EXPECT_EQ(pm.writes()[2].sectors, 1u);
  EXPECT_EQ(pm.writes()[2].area, 4);
  const auto& last = pm.Area(4).at(256);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), image.begin() + 65536 * 2));

  // Part of a sector cannot be written.
  EXPECT_FALSE(device_.WritePmImage(4, image.data(), 1000));
  EXPECT_EQ(pm.writes().size(), 3u);
}

// Which file system a partition gets, seen in what lands in its area.
TEST_F(PartitionsTest, FileSystemByTheSelectorAndTheSize) {
  struct Case {
    uint32_t selector;
    uint32_t size;
    const char* type;  // the file system type text of the boot sector, or null: refused
  };
  // Selector 0 decides by size: 0x200000 sectors (1 GiB) still gives FAT16, one sector more gives
  // FAT32. Selectors 1 and 2 ask for FAT16 and FAT32.
  for (const Case& c : {Case{0, 0x200000, "FAT16   "}, Case{0, 0x200001, "FAT32   "},
                        Case{1, 0x100000, "FAT16   "}, Case{2, 0x100000, "FAT32   "},
                        // FAT16 cannot hold it: FAT32 instead, whatever was asked.
                        Case{1, 0x400000, "FAT32   "},
                        // Nothing the station makes holds it.
                        Case{0, 1000, nullptr}}) {
    state_->requests.clear();
    FakePartitionManager pm(0x7FFFFFF, 8);
    pm.Serve(*state_);
    MakeList({{5, c.size}});
    ASSERT_TRUE(device_.ApplyPartitionList());
    device_.SetFileSystemSelector(c.selector);
    // Counted after the list is applied, so that a refused format shows as no further write of its
    // own.
    const size_t table_writes = pm.writes().size();
    const bool formatted = device_.FormatPmPartition(5, "PRODUCT");
    if (c.type == nullptr) {
      EXPECT_FALSE(formatted) << c.size;
      EXPECT_EQ(pm.writes().size(), table_writes) << c.size;
      continue;
    }
    ASSERT_TRUE(formatted) << c.size;
    const auto& boot = pm.Area(5).at(0);
    // The type text is at byte 54 of a FAT16 boot sector and at byte 82 of a FAT32 one, whose
    // parameter block is longer.
    const size_t type_offset = std::string(c.type) == "FAT16   " ? 54 : 82;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + type_offset, 8), c.type)
        << c.selector << " " << c.size;
  }
}

TEST_F(PartitionsTest, AnAreaMissingFromTheListIsNotFormatted) {
  FakePartitionManager pm(0x7FFFFFF, 8);
  pm.Serve(*state_);
  MakeList({{5, 0x100000}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  state_->requests.clear();
  EXPECT_FALSE(device_.FormatPmPartition(3, "PRODUCT"));
  // Entry 0 is the table's own, never an area to format.
  EXPECT_FALSE(device_.FormatPmPartition(0, "PRODUCT"));
  EXPECT_TRUE(requests().empty());
}

TEST_F(PartitionsTest, AFailedPieceEndsTheFormat) {
  FakePartitionManager pm(0x7FFFFFF, 8);
  pm.Serve(*state_);
  MakeList({{5, 0x100000}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  state_->requests.clear();
  FailNextRequest(kLostRequest);
  EXPECT_FALSE(device_.FormatPmPartition(5, "PRODUCT"));
  // The first request of the format was lost; a count of one shows that it is neither repeated nor
  // followed by another piece.
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(PartitionsTest, BadColumnSwitchCarriesTheEnabledValue) {
  CBadColumnSwitch columns(&device_);
  ASSERT_TRUE(columns.Enable(3));
  ASSERT_TRUE(columns.Disable());
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(Hex(requests()[0].cdb), Hex(VendorCdb(kNandIndex, 18, "NAND", {{3, 3}})));
  // Disable takes no argument, so the switch has to remember the 3 given to Enable and send it
  // again.
  EXPECT_EQ(Hex(requests()[1].cdb), Hex(VendorCdb(kNandIndex, 18, "NAND", {{3, 3}, {11, 0x80}})));

  // Without a device nothing is enabled, and nothing is left to disable.
  CBadColumnSwitch none;
  EXPECT_FALSE(none.Enable(3));
  EXPECT_FALSE(none.EnableTraced(3));
  EXPECT_TRUE(none.Disable());
  EXPECT_TRUE(none.Release());
}

TEST_F(PartitionsTest, NandModeSwitchRefreshesTheModulesFirst) {
  CNandModeSwitch mode(&device_);
  // The reply must be queued before the call, because On sends the inquiry itself and goes on to
  // the mode command only if that succeeds.
  AnswerNextRequest(InquiryReplyListing(AllModules()));
  ASSERT_TRUE(mode.On());
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[0].cdb[1], 0);  // the inquiry
  EXPECT_EQ(requests()[1].cdb[2], 2);
  EXPECT_EQ(requests()[1].cdb[10], 0x57);
  EXPECT_EQ(requests()[1].cdb[11], 0x5A);

  state_->requests.clear();
  mode.SetValue(0x1234, true);
  AnswerNextRequest(InquiryReplyListing(AllModules()));
  ASSERT_TRUE(mode.Off());
  // The 16-bit value goes out high byte first.
  EXPECT_EQ(requests()[1].cdb[10], 0x12);
  EXPECT_EQ(requests()[1].cdb[11], 0x34);

  // A failed inquiry sends no mode command.
  state_->requests.clear();
  FailNextRequest(kLostRequest);
  EXPECT_FALSE(mode.On());
  EXPECT_EQ(requests().size(), 1u);

  CNandModeSwitch none;
  EXPECT_FALSE(none.On());
  EXPECT_TRUE(none.Off());
}

}  // namespace
}  // namespace station::testing
