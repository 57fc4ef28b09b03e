// Block devices from sysfs and the mount table, and drive letters over them, on a fake machine.
#include "linux_block.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_device_tree.h"
#include "platform/device_folders.h"
#include "platform/drive_letters.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace platform {
namespace {

using testing::FakeDeviceTree;

TEST(LinuxBlock, APartitionKnowsItsDiskAndPlace) {
  FakeDeviceTree tree;
  // The lookup goes by device number 8:17 and also yields the disk that holds the partition, sdb
  // at 8:16. The partition starts at sector 128 and is 1920 long, so it ends at sector 2048.
  std::optional<BlockDevice> partition = FindBlockDevice(tree.folders().sysfs, 8, 17);
  ASSERT_TRUE(partition);
  EXPECT_EQ(partition->name, "sdb1");
  EXPECT_EQ(partition->partition, 1u);
  EXPECT_EQ(partition->disk_name, "sdb");
  EXPECT_EQ(partition->disk_major, 8u);
  EXPECT_EQ(partition->disk_minor, 16u);
  EXPECT_TRUE(partition->removable);
  EXPECT_EQ(partition->start_sectors, 128u);
  EXPECT_EQ(partition->size_sectors, 1920u);

  std::optional<BlockDevice> disk = FindBlockDeviceByName(tree.folders().sysfs, "sdc");
  ASSERT_TRUE(disk);
  // Partition number 0 marks a whole disk, which then names itself as its disk.
  EXPECT_EQ(disk->partition, 0u);
  EXPECT_EQ(disk->disk_name, "sdc");
  EXPECT_FALSE(disk->removable);
  // The major number sits above 20 bits of minor number, so 8:32 becomes 8 * 1048576 + 32 =
  // 8388640.
  EXPECT_EQ(LinuxDeviceNumber(disk->disk_major, disk->disk_minor), 8u << 20 | 32u);
}

TEST(LinuxBlock, UnknownOrInconsistentDevicesAreNotFound) {
  FakeDeviceTree tree;
  const std::string& sysfs = tree.folders().sysfs;
  EXPECT_FALSE(FindBlockDevice(sysfs, 8, 99));
  // A name is one path component; one with a slash is refused instead of being followed out of the
  // class folder.
  EXPECT_FALSE(FindBlockDeviceByName(sysfs, "../sdb"));
  EXPECT_FALSE(FindBlockDeviceByName(sysfs, ""));
  // A link that leads to another device than its name says.
  FakeDeviceTree::Link(sysfs + "/dev/block/8:48", sysfs + "/class/block/sdc");
  // sdc is 8:32, so the device behind the link contradicts the 8:48 that was asked for.
  EXPECT_FALSE(FindBlockDevice(sysfs, 8, 48));
}

TEST(LinuxBlock, AScsiGenericNodeLeadsToItsDisk) {
  FakeDeviceTree tree;
  EXPECT_EQ(DiskOfScsiGeneric(tree.folders().sysfs, "sg2"), "sdb");
  EXPECT_FALSE(DiskOfScsiGeneric(tree.folders().sysfs, "sg9"));
  EXPECT_FALSE(DiskOfScsiGeneric(tree.folders().sysfs, "../sg2"));
}

TEST(LinuxBlock, TheMountTableGivesPointSourceAndNumber) {
  // Each line holds major:minor in its third field and the mount point in its fifth. A varying
  // number of optional fields follows the options, so the source can only be located from the lone
  // dash. A space in a path is written as \040.
  std::vector<MountEntry> entries = ParseMountTable(
      "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
      "41 1 8:17 / /media/My\\040Stick rw shared:5 - vfat /dev/sdb1 rw\n"
      "broken line\n"
      "42 1 0:50 / /run/user rw - tmpfs tmpfs rw\n"
      "43 1 8:18 / /nowhere rw shared:2\n");
  // Two of the five lines are dropped: the broken one, and the last, which has no dash and
  // therefore no source.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mount_point, "/mnt2");
  EXPECT_EQ(entries[0].major, 98u);
  EXPECT_EQ(entries[1].mount_point, "/media/My Stick");
  EXPECT_EQ(entries[1].source, "/dev/sdb1");
  EXPECT_EQ(entries[1].minor, 17u);
  EXPECT_EQ(entries[2].source, "tmpfs");
}

// The scope makes the drive letter functions look into the fake tree. It is built from tree_, so
// tree_ must stay declared before it.
class DriveLetterTest : public ::testing::Test {
 protected:
  DriveLetterTest() : scope_(tree_.folders()) {}

  FakeDeviceTree tree_;
  ScopedDeviceFolders scope_;
};

// A letter can be a folder with something mounted on it, a link to a simulated drive, or a link to
// a device node. Only the first has a mount point.
TEST_F(DriveLetterTest, EachKindOfLetterEntryNamesItsVolume) {
  std::filesystem::create_directories(tree_.Volume('E'));
  tree_.Mount("8:17", tree_.Volume('E'), "/dev/sdb1");
  std::filesystem::create_symlink("sim:/drives/one", tree_.Volume('F'));
  std::filesystem::create_symlink("/dev/sdc", tree_.Volume('G'));
  std::filesystem::create_directories(tree_.Volume('H'));  // nothing mounted on it

  struct Case {
    char letter;
    bool found;
    uint32_t type;
    std::string device;
    std::string mount_point;
  };
  // The lower-case 'e' shows that case does not matter on input. H has a folder but no mount and K
  // has no entry; both count as no drive.
  const std::vector<Case> cases = {
      {'e', true, kDriveRemovable, "/dev/sdb1", tree_.Volume('E')},
      {'F', true, kDriveRemovable, "sim:/drives/one", ""},
      {'G', true, kDriveFixed, "/dev/sdc", ""},
      {'H', false, kDriveNoRootDir, "", ""},
      {'K', false, kDriveNoRootDir, "", ""},
  };
  for (const Case& c : cases) {
    LetterVolume volume;
    EXPECT_EQ(FindLetterVolume(c.letter, volume), c.found) << c.letter;
    EXPECT_EQ(GetDriveType(c.letter), c.type) << c.letter;
    if (!c.found) continue;
    EXPECT_EQ(volume.letter, std::toupper(c.letter));
    EXPECT_EQ(volume.device, c.device) << c.letter;
    EXPECT_EQ(volume.mount_point, c.mount_point) << c.letter;
  }
}

TEST_F(DriveLetterTest, LettersAToCAreNeverGivenOut) {
  for (char letter : {'A', 'B', 'C'}) {
    // The same link target gives F a removable drive in the test above, so only the letter can be
    // the reason for the refusal here.
    std::filesystem::create_symlink("sim:/drives/one", tree_.Volume(letter));
    EXPECT_EQ(GetDriveType(letter), kDriveNoRootDir) << letter;
  }
}

TEST_F(DriveLetterTest, AMountedLetterHasLabelAndFreeSpace) {
  std::filesystem::create_directories(tree_.Volume('E'));
  tree_.Mount("8:17", tree_.Volume('E'), "/dev/sdb1");
  // The link's name is the label, with a space written as \x20, and its target tells the device.
  // The second link leads to sdc and must not be picked for E, whose volume is sdb1.
  std::filesystem::create_symlink("../../sdb1", tree_.folders().labels + "/MY\\x20STICK");
  std::filesystem::create_symlink("../../sdc", tree_.folders().labels + "/OTHER");
  std::string label;
  EXPECT_TRUE(GetVolumeLabel('E', label));
  EXPECT_EQ(label, "MY STICK");

  uint64_t total = 0;
  uint64_t free = 0;
  ASSERT_TRUE(GetDiskFreeSpace('E', total, free));
  // The fake mount table carries no sizes, so only the relation between the two numbers is
  // checked.
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);

  // A letter whose volume is not mounted has no file system to measure.
  std::filesystem::create_symlink("sim:/drives/one", tree_.Volume('F'));
  // Resetting the error first ensures that kNotReady below comes from this call.
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetDiskFreeSpace('F', total, free));
  EXPECT_EQ(GetLastError(), error::kNotReady);
  // label still holds "MY STICK" from E, so this also shows that a failed call clears the old
  // text.
  EXPECT_FALSE(GetVolumeLabel('F', label));
  EXPECT_EQ(label, "");
}

}  // namespace
}  // namespace platform
