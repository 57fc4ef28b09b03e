// Formatting a mounted volume: what reaches the disk, what the check says, and that every path
// gives the volume back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "fat_image_check.h"
#include "file_disk.h"
#include "platform/byte_order.h"
#include "platform/device_folders.h"
#include "platform/last_error.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "station/format/cluster_check.h"
#include "station/format/format16.h"
#include "station/format/format32.h"

namespace station {
namespace {

using platform::GetLe16;
using platform::GetLe32;
using testing::FileDiskState;

// Keeps the lines for comparison and fails the test if one arrives at a level other than the error
// level.
class RecordingLog final : public FormatLog {
 public:
  void WriteLine(uint32_t level, const std::string& text) override {
    EXPECT_EQ(level, kFormatLogErrorLevel);
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

// Drive E: is a partition of a file-backed disk whose device path is "fatdisk:disk".
class VolumeFormatTest : public ::testing::Test {
 protected:
  // The link's name is the drive letter and its text the device path. The text need not name an
  // existing file, since it is resolved through the registered prefix.
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("volumes"));
    platform::DeviceFolders folders;
    folders.volumes = folder_.File("volumes");
    scope_ = std::make_unique<platform::ScopedDeviceFolders>(folders);
    std::filesystem::create_symlink("fatdisk:disk", folder_.File("volumes/E"));
  }
  // The table of disks outlives the fixture, so the name has to be taken out before the next test.
  void TearDown() override { testing::RemoveFileDisk("disk"); }

  // A partition of `blocks` blocks at `start`, its image sparse and filled with 0xE5 in the
  // first MiB, so that a sector the formatter should have cleared shows.
  std::shared_ptr<FileDiskState> Disk(uint64_t start, uint64_t blocks, uint32_t bps = 512) {
    auto state = std::make_shared<FileDiskState>();
    state->image = folder_.File("partition.img");
    state->bytes_per_sector = bps;
    state->partition_start = start;
    state->partition_blocks = blocks;
    // The 1000 blocks behind the partition make the disk's size differ from start plus partition,
    // so a formatter that takes the wrong size is noticed.
    state->disk_blocks = start + blocks + 1000;
    // Assigning the new image directly would build it before the old one is destroyed, with both
    // on the same path.
    image_.reset();  // the path is reused
    // The image is sized in 512-byte sectors: 262144 blocks of 4096 bytes become 2097152.
    image_ = std::make_unique<testing::SparseImage>(state->image, blocks * bps / 512);
    std::vector<uint8_t> filler(1048576, 0xE5);
    image_->Write(0, filler.data(), std::min<uint64_t>(filler.size(), blocks * bps));
    testing::AddFileDisk("disk", state);
    return state;
  }
  std::string Sector(uint64_t sector, size_t bytes = 512) const {
    return image_->Read(sector, bytes);
  }
  static uint32_t Le32(const std::string& s, size_t at) {
    return GetLe32(reinterpret_cast<const uint8_t*>(s.data()) + at);
  }
  static uint16_t Le16(const std::string& s, size_t at) {
    return GetLe16(reinterpret_cast<const uint8_t*>(s.data()) + at);
  }
  // Without an fsck program on the machine this checks nothing and the test rests on its other
  // expectations.
  void ExpectClean() {
    if (testing::FsckFatProgram().empty()) return;
    testing::ToolResult fsck = testing::CheckFat(image_->path());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
  }
  // Holds after success and failure alike: no handle left open and the lock flag cleared.
  static void ExpectReleased(const FileDiskState& disk) {
    EXPECT_EQ(disk.open_handles, 0u);
    EXPECT_FALSE(disk.locked);
  }

  platform::testing::InstalledFakeClock clock_;
  // Declared before scope_ and image_, so it is destroyed after them and the folder is still there
  // while they shut down.
  platform::testing::TempFolder folder_;
  std::unique_ptr<platform::ScopedDeviceFolders> scope_;
  std::unique_ptr<testing::SparseImage> image_;
  RecordingLog log_;
};

TEST_F(VolumeFormatTest, Fat16IsSizedFromThePartitionBehindItsStart) {
  auto disk = Disk(128, 200000);
  CFormat16 format;
  format.SetLog(&log_);
  // The size arguments are not the formatter's: the partition decides.
  ASSERT_EQ(format.Format('E', "fatdisk:disk", "usb drive", true, 999999, 7), 1)
      << (log_.lines.empty() ? "" : log_.lines.front());
  EXPECT_TRUE(log_.lines.empty());
  ExpectReleased(*disk);
  EXPECT_EQ(disk->dismounts, 1u);
  // The lock is won at the first try, so no 300 ms retry pause stands between the two.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{200, 100}));

  std::string boot = Sector(0);
  EXPECT_EQ(Le32(boot, 28), 128u);     // hidden sectors: the partition's start
  EXPECT_EQ(Le32(boot, 32), 200000u);  // the partition's size, not the disk's
  EXPECT_EQ(boot.substr(43, 11), "USB DRIVE  ");
  // Offset 39 holds the FAT16 volume serial number; the test rules out one fixed value and accepts
  // others.
  EXPECT_NE(boot.substr(39, 4), "\xB9\x18\xD1\xE4");
  // Writes of 64 KiB, each read back: nothing but the system area was written.
  EXPECT_EQ(disk->writes, format.GetImageSize() / 65536);
  // The first sector behind the system area must still show the filler, which works only while
  // that area ends inside the first MiB.
  EXPECT_EQ(Sector(format.GetImageSize() / 512).substr(0, 4), "\xE5\xE5\xE5\xE5");
  // The root directory follows the reserved sectors and both FATs. Its first entry is the label:
  // eleven name bytes, then the attribute 0x08.
  std::string root = Sector(format.ReservedSectors() + 2 * format.SectorsPerFat());
  EXPECT_EQ(root.substr(0, 12), "USB DRIVE  \x08");
  ExpectClean();
}

// The smallest FAT16 the FAT choice gives and the largest of one sector a cluster: the mounted
// volume takes both, as the in-band partition formatter does.
TEST_F(VolumeFormatTest, Fat16FromTheSmallestSizeTheFatChoiceGivesIt) {
  struct Case {
    uint32_t blocks;
    uint32_t sectors_per_fat;
  };
  // A 512-byte FAT16 sector holds 256 entries, so 17 sectors describe 4352 clusters' entries and
  // 254 describe 65024.
  for (Case c : {Case{4181, 17}, Case{65535, 254}}) {
    auto disk = Disk(128, c.blocks);
    // The log belongs to the fixture, so lines of the previous case would otherwise be compared
    // again.
    log_.lines.clear();
    CFormat16 format;
    format.SetLog(&log_);
    ASSERT_EQ(format.Format('E', "fatdisk:disk", "SMALL", false, 0, 0), 1)
        << c.blocks << ": " << (log_.lines.empty() ? "" : log_.lines.front());
    const std::string boot = Sector(0);
    // The size is expected in the 32-bit field even though both counts would fit the 16-bit one.
    EXPECT_EQ(Le32(boot, 32), c.blocks);
    EXPECT_EQ(boot[13], 1) << c.blocks;
    EXPECT_EQ(Le16(boot, 22), c.sectors_per_fat) << c.blocks;
    ExpectReleased(*disk);
    ExpectClean();
  }
}

TEST_F(VolumeFormatTest, Fat16SizesItCannotMakeAreRefusedBeforeAnyWrite) {
  struct Case {
    uint64_t blocks;
    const char* line;
  };
  // 4180 is one block below the smallest size accepted above. The logged numbers are the
  // partition's own block counts, without the start of 128.
  for (Case c : {Case{4180, "Format32 This drive is too small for FAT16 : 4180"},
                 Case{0x3FFF80, "Format16 This drive is too big for FAT16 : 4194176"},
                 Case{0x400000, "Format16 This drive is too big for FAT16 : 4194304"}}) {
    auto disk = Disk(128, c.blocks);
    log_.lines.clear();
    CFormat16 format;
    format.SetLog(&log_);
    EXPECT_EQ(format.Format('E', "fatdisk:disk", "", false, 0, 0), 0) << c.blocks;
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.line}) << c.blocks;
    EXPECT_EQ(disk->writes, 0u) << c.blocks;
    ExpectReleased(*disk);
  }
}

TEST_F(VolumeFormatTest, EveryFailureGivesTheVolumeBack) {
  struct Case {
    const char* what;
    void (*fault)(FileDiskState&);
    std::string line;
  };
  // Ten refusals use up all ten lock attempts, and the logged 5 is the access-denied code. The
  // write fault sits at whole-disk block 256, the second 64 KiB write, which the log names
  // relative to the partition as 128. Corrupted reads already fail the first read-back, at sector
  // 0.
  for (const Case& c : {
           Case{"lock", [](FileDiskState& d) { d.lock_failures = 10; }, "Format16 lock fail : 5"},
           Case{"write", [](FileDiskState& d) { d.fail_write_at_lba = 128 + 128; },
                "Format16 writeData SectorAddress : 128   Error: 1117"},
           Case{"verify", [](FileDiskState& d) { d.corrupt_reads = true; },
                "Format16 Verify Data fail SectorAddress : 0   Error: 0"},
       }) {
    auto disk = Disk(128, 300000);
    c.fault(*disk);
    log_.lines.clear();
    // A mismatch in the data is no system error, so the verify line prints whatever was set last;
    // clearing it makes the expected 0 independent of the case before.
    platform::SetLastError(0);
    CFormat16 format;
    format.SetLog(&log_);
    EXPECT_EQ(format.Format('E', "fatdisk:disk", "", false, 0, 0), 0) << c.what;
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.line}) << c.what;
    ExpectReleased(*disk);
    // The dismount is not reached in these cases, not even when the failure comes after the lock.
    EXPECT_EQ(disk->dismounts, 0u) << c.what;
  }
}

TEST_F(VolumeFormatTest, LockIsTriedTenTimesThreeHundredMillisecondsApart) {
  auto disk = Disk(0, 100000);
  // Nine refusals are the most that still succeed: the tenth attempt gets the lock after nine
  // pauses of 300 ms.
  disk->lock_failures = 9;
  CFormat16 format;
  ASSERT_EQ(format.Format('E', "fatdisk:disk", "", false, 0, 0), 1);
  std::vector<uint32_t> expected{200};
  expected.insert(expected.end(), 9, 300);
  expected.push_back(100);
  EXPECT_EQ(clock_->sleeps(), expected);
  ExpectClean();
}

// Pauses the clock held still (another handle that holds the lock can still run) are no
// attempts: the lock refused fourteen times is still taken at the tenth.
TEST_F(VolumeFormatTest, PausesTheClockHeldStillAreNoLockAttempts) {
  auto disk = Disk(0, 100000);
  // Fourteen refusals are five during held pauses plus nine that count, so the recorded sleeps
  // equal those of the test above.
  disk->lock_failures = 14;
  clock_->HoldPauses(5);
  CFormat16 format;
  ASSERT_EQ(format.Format('E', "fatdisk:disk", "", false, 0, 0), 1);
  std::vector<uint32_t> expected{200};
  expected.insert(expected.end(), 9, 300);
  expected.push_back(100);
  EXPECT_EQ(clock_->sleeps(), expected);
  ExpectClean();
}

TEST_F(VolumeFormatTest, AMissingVolumeIsTriedTenTimes) {
  Disk(0, 100000);
  // The disk stays registered; only the drive letter no longer leads to it.
  std::filesystem::remove(folder_.File("volumes/E"));
  CFormat16 format;
  format.SetLog(&log_);
  EXPECT_EQ(format.Format('E', "fatdisk:disk", "", false, 0, 0), 0);
  EXPECT_EQ(log_.lines, std::vector<std::string>(10, "Format16 Open disk fail : 2"));
  // One opening pause, then nine between ten attempts. No pause follows the last failure, and the
  // closing 100 ms is absent.
  std::vector<uint32_t> expected{200};
  expected.insert(expected.end(), 9, 200);
  EXPECT_EQ(clock_->sleeps(), expected);
}

TEST_F(VolumeFormatTest, Fat32OnAPartitionWithALabel) {
  auto disk = Disk(2048, 1000000);
  CFormat32 format;
  format.SetLog(&log_);
  ASSERT_EQ(format.FormatFat32('E', "fatdisk:disk", "Label", false, 0, 0), 1)
      << (log_.lines.empty() ? "" : log_.lines.front());
  ExpectReleased(*disk);
  std::string boot = Sector(0);
  EXPECT_EQ(Le32(boot, 28), 2048u);
  EXPECT_EQ(Le32(boot, 32), 1000000u);
  // Eight sectors of 512 bytes make a 4 KiB cluster.
  EXPECT_EQ(static_cast<uint8_t>(boot[13]), 8);
  EXPECT_EQ(boot.substr(71, 11), "LABEL      ");
  // Sector 6 is the backup boot sector and must match the first byte for byte.
  EXPECT_EQ(Sector(6), boot);
  EXPECT_EQ(Sector(1).substr(0, 4), "RRaA");
  // Offset 36 holds the sectors per FAT; the root directory starts behind 32 reserved sectors and
  // two FATs.
  uint32_t fat = Le32(boot, 36);
  std::string root = Sector(32 + 2 * fat);
  EXPECT_EQ(root.substr(0, 12), "LABEL      \x08");
  // The root directory's cluster was cleared; what lies behind it was not touched.
  EXPECT_EQ(Sector(32 + 2 * fat + 1), std::string(512, '\0'));
  // About 125000 clusters at 128 entries a sector need some 977 sectors per FAT, so this cluster
  // starts near sector 1994, still inside the 2048 sectors of filler.
  EXPECT_EQ(Sector(32 + 2 * fat + 8).substr(0, 2), "\xE5\xE5");
  ExpectClean();
}

TEST_F(VolumeFormatTest, Fat32WithFourKibSectors) {
  auto disk = Disk(256, 262144, 4096);  // 1 GiB
  CFormat32 format;
  format.SetLog(&log_);
  ASSERT_EQ(format.FormatFat32('E', "fatdisk:disk", "", false, 0, 0), 1)
      << (log_.lines.empty() ? "" : log_.lines.front());
  std::string boot = Sector(0, 4096);
  EXPECT_EQ(Le16(boot, 11), 4096);
  EXPECT_EQ(static_cast<uint8_t>(boot[13]), 1);
  // The signature is expected at 510 and again at the end of the 4096-byte sector.
  EXPECT_EQ(boot.substr(510, 2), "\x55\xAA");
  EXPECT_EQ(boot.substr(4094, 2), "\x55\xAA");
  EXPECT_EQ(boot.substr(71, 11), "NO NAME    ");
  ExpectClean();
}

TEST_F(VolumeFormatTest, Fat32SizesItCannotMakeAreRefusedBeforeAnyWrite) {
  struct Case {
    uint64_t blocks;
    uint32_t bps;
    std::string line;
  };
  // 66593 blocks pass the first limit, but 32 reserved sectors and two FATs of 513 leave 65535
  // one-sector clusters, one too few. With 4096-byte sectors, 65536 blocks cannot give 65536
  // clusters either, once the FATs have taken their share.
  for (const Case& c :
       {Case{0xFFFF, 512, "Format32 This drive is too small for FAT32 : 65535"},
        Case{66593, 512, "Format32 FAT32 must have at least 65536 clusters : 0"},
        Case{65536, 4096, "Format32 no cluster size for 4096-byte sectors at this size"}}) {
    auto disk = Disk(64, c.blocks, c.bps);
    log_.lines.clear();
    platform::SetLastError(0);
    CFormat32 format;
    format.SetLog(&log_);
    EXPECT_EQ(format.FormatFat32('E', "fatdisk:disk", "", false, 0, 0), 0) << c.blocks;
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.line}) << c.blocks;
    EXPECT_EQ(disk->writes, 0u) << c.blocks;
    ExpectReleased(*disk);
  }
}

TEST_F(VolumeFormatTest, Fat32GivenSizeDescribesThePartition) {
  auto disk = Disk(128, 600000);
  CFormat32 format;
  format.SetLog(&log_);
  // Unlike the FAT16 formatter, this one uses the size it is given: 500000 of the 600000 blocks.
  // The start of 128 equals the disk's own.
  ASSERT_EQ(format.FormatFat32('E', "fatdisk:disk", "", true, 500000, 128), 1);
  std::string boot = Sector(0);
  EXPECT_EQ(Le32(boot, 32), 500000u);
  EXPECT_EQ(Le32(boot, 28), 128u);
  // A size larger than the partition is refused before any write.
  uint32_t writes = disk->writes;
  EXPECT_EQ(format.FormatFat32('E', "fatdisk:disk", "", true, 600001, 128), 0);
  EXPECT_EQ(disk->writes, writes);
  ExpectReleased(*disk);
}

// The used space of a volume needs its file system mounted; the file-backed disk has none.
TEST_F(VolumeFormatTest, TheClusterCheckFailsWhenTheUsedSpaceCannotBeRead) {
  Disk(0, 1000000);
  CFormat32 format;
  ASSERT_EQ(format.FormatFat32('E', "fatdisk:disk", "", false, 0, 0), 1);
  EXPECT_FALSE(CheckClusterSize('E'));
  // F has no link in the volumes folder, so this fails for want of a volume, whereas E exists but
  // has no mounted file system.
  EXPECT_FALSE(CheckClusterSize('F'));
}

}  // namespace
}  // namespace station
