/*
 * Wraps a simulated drive's pass-through device in the disk and volume controls of a host.
 * Callers' SCSI requests go straight to the wrapped device, and the sizes in geometry and
 * partition answers come from capacity and first-block reads sent down the same path, so those
 * answers fail when the drive does. Volume locks sit outside the handles, in one table for the
 * process keyed by drive folder, where a handle's address marks it as the owner.
 */
#include "sim_disk_device.h"

#include <array>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/volume_identity.h"

namespace sim::backends {

using namespace platform;

namespace {

constexpr uint32_t kTimeoutSeconds = 20;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr size_t kCapacityReplySize = 8;
// Also bounds the sector buffer that GetPartitionInformation allocates from the block length the
// drive reports.
constexpr uint32_t kMaxBlockLength = 4096;

// The geometry a host makes up for a disk that reports only its size.
constexpr uint32_t kHeads = 255;
constexpr uint32_t kSectorsPerTrack = 63;

// Which handle holds each simulated volume's lock, by drive folder.
class SimVolumeLocks {
 public:
  static SimVolumeLocks& Instance() {
    static SimVolumeLocks locks;
    return locks;
  }
  // try_emplace leaves an existing entry alone, so one step under the mutex claims a free folder
  // or shows who has it. The owner may take its lock again, but nothing is counted: a single
  // Release frees it.
  bool Take(const std::string& folder, const void* owner) {
    std::lock_guard lock(mutex_);
    auto [it, added] = owners_.try_emplace(folder, owner);
    return added || it->second == owner;
  }
  // The owner check lets the destructor call this for a handle that never locked, without dropping
  // another handle's lock.
  bool Release(const std::string& folder, const void* owner) {
    std::lock_guard lock(mutex_);
    auto it = owners_.find(folder);
    if (it == owners_.end() || it->second != owner) return false;
    owners_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, const void*> owners_;
};

class SimDiskDevice final : public StorageDevice, public DiskControls {
 public:
  SimDiskDevice(std::unique_ptr<StorageDevice> drive, std::string folder, bool volume)
      : drive_(std::move(drive)), folder_(std::move(folder)), volume_(volume) {}
  // The entry must go with the handle: a later handle could get the same address and pass for the
  // owner.
  ~SimDiskDevice() override { SimVolumeLocks::Instance().Release(folder_, this); }

  bool PassThrough(PassThroughRequest& request, uint32_t& os_error) override {
    return drive_->PassThrough(request, os_error);
  }

  bool GetDeviceNumber(StorageDeviceNumber& number, uint32_t&) override {
    number.device_type = kFileDeviceDisk;
    number.device_number = SimDriveNumber(folder_);
    number.partition_number = volume_ ? 1 : 0;
    return true;
  }

  bool GetGeometry(DiskGeometry& geometry, uint32_t& os_error) override {
    uint64_t blocks = 0;
    uint32_t block_length = 0;
    if (!ReadCapacity(blocks, block_length, os_error)) return false;
    geometry.bytes_per_sector = block_length;
    geometry.tracks_per_cylinder = kHeads;
    geometry.sectors_per_track = kSectorsPerTrack;
    // Whole cylinders only: 255 * 63 is 16065 blocks, so a drive of 1,000,000 blocks gives 62
    // cylinders and the last 3970 blocks are not counted.
    geometry.cylinders = blocks / (kHeads * kSectorsPerTrack);
    geometry.media_type = kMediaRemovable;
    return true;
  }

  // A drive handle reports the whole drive; a volume handle partition 1 of a valid partition
  // table (platform/volume_identity.h), or the whole drive.
  bool GetPartitionInformation(PartitionInformation& partition, uint32_t& os_error) override {
    uint64_t blocks = 0;
    uint32_t block_length = 0;
    if (!ReadCapacity(blocks, block_length, os_error)) return false;
    partition = PartitionInformation{};
    partition.partition_length = blocks * block_length;
    if (!volume_) return true;
    partition.partition_number = 1;
    // ReadCapacity takes only whole multiples of 512, so the block holds a partition table.
    std::vector<uint8_t> sector(block_length);
    // A volume handle needs this read as well, so it can fail where a drive handle, which returned
    // above, succeeds on the capacity alone.
    if (!ReadFirstBlock(sector, os_error)) return false;
    const VolumeExtent extent = VolumeOfDisk(sector, blocks);
    // The extent counts in the drive's own blocks: a first sector of 2048 with 512-byte blocks
    // starts at byte 1,048,576.
    partition.starting_offset = extent.first_sector * block_length;
    partition.partition_length = extent.sectors * block_length;
    partition.hidden_sectors = static_cast<uint32_t>(extent.first_sector);
    return true;
  }

  // Another handle of the same drive holding the lock keeps the volume in use.
  bool Lock(uint32_t& os_error) override {
    if (SimVolumeLocks::Instance().Take(folder_, this)) return true;
    os_error = error::kAccessDenied;
    return false;
  }
  bool Unlock(uint32_t& os_error) override {
    if (SimVolumeLocks::Instance().Release(folder_, this)) return true;
    os_error = error::kAccessDenied;
    return false;
  }
  // A simulated drive's volume is never mounted by a "sim:" path, so there is nothing to take off
  // line; the host keeps no partition table or cache of it either.
  bool Dismount(uint32_t&) override { return true; }
  bool UpdateProperties(uint32_t&) override { return true; }
  bool Flush(uint32_t&) override { return true; }

 private:
  // Treats a SCSI status other than good as an I/O error, so callers test only the result. The
  // sense data goes no further than this request.
  bool Read(std::span<const uint8_t> cdb, std::span<uint8_t> reply, uint32_t& os_error) {
    PassThroughRequest request;
    request.cdb_length = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    request.direction = DataDirection::kIn;
    request.timeout_seconds = kTimeoutSeconds;
    request.transfer_length = static_cast<uint32_t>(reply.size());
    request.data = reply.data();
    if (!drive_->PassThrough(request, os_error)) return false;
    if (request.scsi_status != kScsiGood) {
      os_error = error::kIoDevice;
      return false;
    }
    return true;
  }

  bool ReadCapacity(uint64_t& blocks, uint32_t& block_length, uint32_t& os_error) {
    std::array<uint8_t, 10> cdb{kReadCapacity10};
    // Zeroed because a short reply leaves the rest of the buffer untouched: one that ends before
    // byte 4 gives block length 0, which is refused below.
    std::array<uint8_t, kCapacityReplySize> reply{};
    if (!Read(cdb, reply, os_error)) return false;
    uint32_t last = GetBe32(&reply[0]);
    block_length = GetBe32(&reply[4]);
    if (block_length == 0 || block_length > kMaxBlockLength || block_length % 512 != 0) {
      os_error = error::kIoDevice;
      return false;
    }
    // The drive reports its last block address, so 7 means 8 blocks. Widening before the addition
    // keeps 0xFFFFFFFF from wrapping to 0.
    blocks = uint64_t{last} + 1;
    return true;
  }

  bool ReadFirstBlock(std::span<uint8_t> sector, uint32_t& os_error) {
    // The address in bytes 2 to 5 stays zero for block 0, and the count is one block, so `sector`
    // must be one block long.
    std::array<uint8_t, 10> cdb{kRead10};
    PutBe16(&cdb[7], 1);
    return Read(cdb, sector, os_error);
  }

  std::unique_ptr<StorageDevice> drive_;
  std::string folder_;
  bool volume_;
};

}  // namespace

// The folder has to be canonical because it is the lock's key: two spellings of one folder would
// lock separately.
std::unique_ptr<StorageDevice> MakeSimDiskDevice(std::unique_ptr<StorageDevice> drive,
                                                 std::string canonical_folder, bool volume) {
  return std::make_unique<SimDiskDevice>(std::move(drive), std::move(canonical_folder), volume);
}

}  // namespace sim::backends
