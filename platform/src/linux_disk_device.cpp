/*
 * Opens a device node as a drive whose SCSI commands and block-layer controls travel by separate
 * routes. OpenLinuxDiskDevice sorts the node by its stat type, looks up the block device behind it
 * in sysfs and hands the pass-through device, the block details and the descriptor to one
 * LinuxDiskDevice. Pass-through requests go to the inner device, while geometry, partition, lock
 * and dismount calls work on the block node and end in kNotSupported where sysfs gave none. Failed
 * system calls reach the caller as codes from DiskErrorOfErrno.
 */
#include "linux_disk_device.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "linux_block.h"
#include "platform/clock.h"
#include "platform/device_folders.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "sg_io_device.h"
#include "unique_fd.h"

namespace platform {

namespace {

constexpr uint32_t kSectorUnit = 512;  // sysfs and HDIO_GETGEO count in 512-byte units
constexpr uint32_t kNodeWaitMs = 5000;
constexpr uint32_t kNodePollMs = 100;

class LinuxDiskDevice final : public StorageDevice, public DiskControls {
 public:
  LinuxDiskDevice(std::unique_ptr<StorageDevice> pass_through, uint32_t pass_through_error,
                  std::optional<BlockDevice> block, std::string block_node, UniqueFd block_fd)
      : pass_through_(std::move(pass_through)),
        pass_through_error_(pass_through_error),
        block_(std::move(block)),
        block_node_(std::move(block_node)),
        block_fd_(std::move(block_fd)) {}

  bool PassThrough(PassThroughRequest& request, uint32_t& os_error) override {
    // Null here means a block node whose SCSI side could not be opened: each request gets the
    // error of that open, while the block controls go on working.
    if (!pass_through_) {
      os_error = pass_through_error_;
      return false;
    }
    return pass_through_->PassThrough(request, os_error);
  }

  bool GetDeviceNumber(StorageDeviceNumber& number, uint32_t& os_error) override {
    if (!HasBlock(os_error)) return false;
    number.device_type = block_->IsCdRom() ? kFileDeviceCdRom : kFileDeviceDisk;
    // The number is the whole disk's, so partitions of one disk share it and differ in
    // partition_number: sdb1 at 8:17 on sdb at 8:16 reports 8 << 20 | 16 = 8388624 with partition
    // 1.
    number.device_number = LinuxDeviceNumber(block_->disk_major, block_->disk_minor);
    number.partition_number = block_->partition;
    return true;
  }

  bool GetGeometry(DiskGeometry& geometry, uint32_t& os_error) override {
    int fd = BlockFd(os_error);
    if (fd < 0) return false;
    int sector_size = 0;
    uint64_t bytes = 0;
    hd_geometry chs{};
    // The chain stops at the first refused call, so errno still belongs to it.
    if (ioctl(fd, BLKSSZGET, &sector_size) < 0 || ioctl(fd, BLKGETSIZE64, &bytes) < 0 ||
        ioctl(fd, HDIO_GETGEO, &chs) < 0) {
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    // Zero heads or sectors would make the cylinder division below divide by zero.
    if (sector_size <= 0 || chs.heads == 0 || chs.sectors == 0) {
      os_error = error::kNotSupported;
      return false;
    }
    // With 255 heads, 63 sectors and 512-byte sectors a cylinder is 8225280 bytes; a rest of the
    // disk smaller than that is not counted.
    geometry.bytes_per_sector = static_cast<uint32_t>(sector_size);
    geometry.tracks_per_cylinder = chs.heads;
    geometry.sectors_per_track = chs.sectors;
    // The kernel's cylinder count is cut to 16 bits; the size gives the real one.
    geometry.cylinders = bytes / (uint64_t{chs.heads} * chs.sectors * geometry.bytes_per_sector);
    geometry.media_type = block_->removable ? kMediaRemovable : kMediaFixed;
    return true;
  }

  bool GetPartitionInformation(PartitionInformation& partition, uint32_t& os_error) override {
    int fd = BlockFd(os_error);
    if (fd < 0) return false;
    uint64_t bytes = 0;
    int sector_size = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) < 0 || ioctl(fd, BLKSSZGET, &sector_size) < 0) {
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    if (sector_size <= 0) {
      os_error = error::kNotSupported;
      return false;
    }
    // sysfs counts the start in 512-byte units, hidden_sectors in the device's own sectors: a
    // start of 2048 is byte 1048576, which is hidden sector 256 on a disk of 4096-byte sectors.
    partition.starting_offset = block_->start_sectors * kSectorUnit;
    partition.partition_length = bytes;
    partition.hidden_sectors =
        static_cast<uint32_t>(partition.starting_offset / static_cast<uint32_t>(sector_size));
    partition.partition_number = block_->partition;
    return true;
  }

  // Exclusive use is an exclusive open of the block device: the kernel refuses it while the
  // volume is mounted or another program holds it exclusively.
  bool Lock(uint32_t& os_error) override {
    if (!HasBlock(os_error)) return false;
    // A second exclusive open would be refused because of this handle's own hold, so a repeated
    // Lock keeps the first descriptor. Locks do not nest: one Unlock ends them.
    if (lock_fd_.valid()) return true;
    UniqueFd fd(open(block_node_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    lock_fd_ = std::move(fd);
    return true;
  }

  bool Unlock(uint32_t& os_error) override {
    if (!lock_fd_.valid()) {
      os_error = error::kAccessDenied;
      return false;
    }
    lock_fd_.Reset();
    return true;
  }

  // Takes every mount of this volume off line; a whole-disk handle dismounts all of the disk's
  // partitions. A mount in use is detached: it goes when its last file closes.
  bool Dismount(uint32_t& os_error) override {
    if (!HasBlock(os_error)) return false;
    DeviceFolders folders = CurrentDeviceFolders();
    // The table is read once, before the first unmount. A failure ends the loop, and mounts taken
    // off before it stay off.
    for (const MountEntry& mount : ReadMountTable(folders.mountinfo)) {
      if (!IsMountOfThis(folders, mount)) continue;
      if (umount2(mount.mount_point.c_str(), 0) == 0) continue;
      // When the detach fails too, errno is that of the second call, and that one is reported.
      if (errno == EBUSY && umount2(mount.mount_point.c_str(), MNT_DETACH) == 0) continue;
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    return true;
  }

  bool UpdateProperties(uint32_t& os_error) override {
    if (!HasBlock(os_error)) return false;
    // The kernel rereads a partition table through the whole disk's node, so a partition handle
    // opens its disk here.
    std::string disk_node = CurrentDeviceFolders().dev + "/" + block_->disk_name;
    UniqueFd fd(open(disk_node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() || ioctl(fd.get(), BLKRRPART) < 0) {
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    // The kernel drops the partition nodes and makes them anew: this handle's own node is back
    // before the caller goes on, or the wait ends (bounded, on the process clock).
    for (uint32_t waited = 0; !std::filesystem::exists(block_node_) && waited < kNodeWaitMs;
         waited += kNodePollMs) {
      Sleep(kNodePollMs);
    }
    return true;
  }

  bool Flush(uint32_t& os_error) override {
    if (!block_fd_.valid()) return true;  // pass-through bypasses the block layer's cache
    if (fsync(block_fd_.get()) < 0) {
      os_error = DiskErrorOfErrno(errno);
      return false;
    }
    return true;
  }

 private:
  bool HasBlock(uint32_t& os_error) const {
    if (block_) return true;
    os_error = error::kNotSupported;
    return false;
  }

  // Opens the block node on first need and keeps it for later calls. A handle made from a generic
  // node starts without this descriptor. The handle keeps ownership, so callers must not close the
  // result; -1 comes with os_error set.
  int BlockFd(uint32_t& os_error) {
    if (!HasBlock(os_error)) return -1;
    if (!block_fd_.valid()) {
      block_fd_ = UniqueFd(open(block_node_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (!block_fd_.valid()) {
        os_error = DiskErrorOfErrno(errno);
        return -1;
      }
    }
    return block_fd_.get();
  }

  bool IsMountOfThis(const DeviceFolders& folders, const MountEntry& mount) const {
    // The source is compared before the numbers because a file system such as btrfs mounts under
    // major 0 yet names its device node as the source.
    if (mount.source == block_node_) return true;
    if (mount.major == 0) return false;  // a file system without a block device of its own
    if (mount.major == block_->major && mount.minor == block_->minor) return true;
    // A partition handle stops at its own number, so sdb1 never claims a mount of sdb2. A whole
    // disk goes on to look up the mounted device's disk: 8:17 leads to 8:16 and matches a handle
    // on sdb.
    if (block_->partition != 0) return false;
    std::optional<BlockDevice> mounted = FindBlockDevice(folders.sysfs, mount.major, mount.minor);
    return mounted && mounted->disk_major == block_->disk_major &&
           mounted->disk_minor == block_->disk_minor;
  }

  std::unique_ptr<StorageDevice> pass_through_;
  // Read just while pass_through_ is null.
  uint32_t pass_through_error_;
  std::optional<BlockDevice> block_;
  // Empty when a generic node has no disk; for a block node it is the path the caller gave.
  std::string block_node_;
  UniqueFd block_fd_;
  // Valid from a successful Lock until Unlock or the end of the handle.
  UniqueFd lock_fd_;
};

}  // namespace

// EBUSY counts as denied access, so locking a mounted volume reports kAccessDenied. An ioctl the
// driver does not know (ENOTTY) reports kNotSupported.
uint32_t DiskErrorOfErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return error::kFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
      return error::kAccessDenied;
    case ENODEV:
    case ENXIO:
      return error::kDeviceNotConnected;
    case ENOTTY:
    case EINVAL:
    case EOPNOTSUPP:
      return error::kNotSupported;
    case ENOMEDIUM:
      return error::kNotReady;
    default:
      return error::kGenFailure;
  }
}

std::unique_ptr<StorageDevice> OpenLinuxDiskDevice(std::string_view node, uint32_t& os_error) {
  std::string path(node);
  struct stat info {};
  if (stat(path.c_str(), &info) < 0) {
    os_error = DiskErrorOfErrno(errno);
    return nullptr;
  }
  DeviceFolders folders = CurrentDeviceFolders();
  std::optional<BlockDevice> block;
  std::string pass_through_node = path;
  if (S_ISBLK(info.st_mode)) {
    block = FindBlockDevice(folders.sysfs, major(info.st_rdev), minor(info.st_rdev));
    // A partition's SCSI commands go to its disk, as they do on a volume handle.
    if (block && block->partition != 0) pass_through_node = folders.dev + "/" + block->disk_name;
  } else if (S_ISCHR(info.st_mode)) {
    std::string name = std::filesystem::path(path).filename().string();
    // A generic node without a disk leaves block empty: the handle still passes SCSI commands, but
    // its block controls report kNotSupported.
    if (std::optional<std::string> disk = DiskOfScsiGeneric(folders.sysfs, name)) {
      block = FindBlockDeviceByName(folders.sysfs, *disk);
    }
  } else {
    os_error = error::kNotSupported;
    return nullptr;
  }

  std::string block_node = block ? folders.dev + "/" + block->name : std::string();
  UniqueFd block_fd;
  if (S_ISBLK(info.st_mode)) {
    // The handle needs read and write access, as a drive handle has.
    block_fd = UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!block_fd.valid()) {
      os_error = DiskErrorOfErrno(errno);
      return nullptr;
    }
    // The given path stands even when sysfs does not list the device.
    block_node = path;
  }
  uint32_t pass_through_error = error::kSuccess;
  std::unique_ptr<StorageDevice> pass_through =
      OpenSgIoDevice(pass_through_node, pass_through_error);
  // A generic node is of no use without pass-through, so its open fails here; a block node goes on
  // with the error stored for later requests.
  if (!pass_through && !S_ISBLK(info.st_mode)) {
    os_error = pass_through_error;
    return nullptr;
  }
  return std::make_unique<LinuxDiskDevice>(std::move(pass_through), pass_through_error,
                                           std::move(block), std::move(block_node),
                                           std::move(block_fd));
}

}  // namespace platform
