/*
 * Keeps one process-wide table of named, file-backed disks and hands out device handles that work
 * on the state found there. A test registers a state under a name; an opener called with that name
 * looks it up and gives the new handle a share of it, so counters, faults and the lock flag are
 * common to the handles and visible to the test. SCSI reads and writes arrive in whole-disk block
 * numbers and are moved down by the partition's start to reach the image. The mutex covers the
 * table only, not the states.
 */
#include "file_disk.h"

#include <fstream>

#include "platform/backend_registry.h"
#include "platform/byte_order.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"

namespace station::testing {

namespace {

using namespace platform;

struct Disks {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<FileDiskState>> by_name;
};

Disks& AllDisks() {
  static Disks disks;
  return disks;
}

class FileDisk final : public StorageDevice, public DiskControls {
 public:
  FileDisk(std::shared_ptr<FileDiskState> state, bool volume)
      : state_(std::move(state)), volume_(volume) {
    ++state_->open_handles;
    ++state_->opens;
  }
  ~FileDisk() override {
    // Only the handle that took the lock drops it here, so closing a second handle leaves
    // another's lock in place.
    if (holds_lock_) state_->locked = false;
    --state_->open_handles;
  }

  // A refused command still returns true: the request was delivered, and the refusal is in
  // scsi_status. The OS error is left alone.
  bool PassThrough(PassThroughRequest& request, uint32_t&) override {
    const uint8_t* cdb = request.cdb.data();
    uint32_t bps = state_->bytes_per_sector;
    switch (cdb[0]) {
      case 0x25: {
        if (request.transfer_length < 8) return CheckCondition(request);
        auto* reply = static_cast<uint8_t*>(request.data);
        // The reply carries the last block's number, not the count: 201128 blocks are answered as
        // 201127.
        PutBe32(reply, static_cast<uint32_t>(state_->disk_blocks - 1));
        PutBe32(reply + 4, bps);
        return true;
      }
      case 0x28:
      case 0x2A: {
        // Held in 64 bits so that lba + count cannot wrap in the range test below.
        uint64_t lba = GetBe32(cdb + 2);
        uint32_t count = GetBe16(cdb + 7);
        bool write = cdb[0] == 0x2A;
        if (request.transfer_length != uint64_t{count} * bps ||
            request.direction != (write ? DataDirection::kOut : DataDirection::kIn) ||
            lba < state_->partition_start ||
            lba + count > state_->partition_start + state_->partition_blocks) {
          return CheckCondition(request);
        }
        // Compares the first block only; a longer write that merely covers this block passes. The
        // default -1 matches no block.
        if (write && static_cast<int64_t>(lba) == state_->fail_write_at_lba) {
          return CheckCondition(request);
        }
        // Opening with both in and out keeps the existing content and creates nothing; a missing
        // image shows up in the good() test below.
        std::fstream file(state_->image, std::ios::binary | std::ios::in | std::ios::out);
        // With a start of 128 and 512-byte sectors, block 256 lies at byte 65536 of the image.
        file.seekg(static_cast<std::streamoff>((lba - state_->partition_start) * bps));
        auto* data = static_cast<char*>(request.data);
        if (write) {
          ++state_->writes;
          file.write(data, request.transfer_length);
        } else {
          file.read(data, request.transfer_length);
          // Changes the caller's buffer only; the image keeps the right byte.
          if (state_->corrupt_reads && request.transfer_length > 0) data[0] ^= 1;
        }
        if (!file.good()) return CheckCondition(request);
        request.scsi_status = kScsiGood;
        return true;
      }
      default:
        return CheckCondition(request);
    }
  }

  bool GetDeviceNumber(StorageDeviceNumber& number, uint32_t&) override {
    number.device_type = kFileDeviceDisk;
    number.partition_number = volume_ ? 1 : 0;
    return true;
  }
  bool GetGeometry(DiskGeometry& geometry, uint32_t&) override {
    geometry.bytes_per_sector = state_->bytes_per_sector;
    geometry.tracks_per_cylinder = 255;
    geometry.sectors_per_track = 63;
    // Rounds down: 201128 / 16065 gives 12 cylinders, so the geometry describes less than the real
    // size.
    geometry.cylinders = state_->disk_blocks / (255 * 63);
    geometry.media_type = kMediaRemovable;
    return true;
  }
  bool GetPartitionInformation(PartitionInformation& partition, uint32_t&) override {
    partition = PartitionInformation{};
    uint32_t bps = state_->bytes_per_sector;
    if (!volume_) {
      partition.partition_length = state_->disk_blocks * bps;
      return true;
    }
    partition.starting_offset = state_->partition_start * bps;
    partition.partition_length = state_->partition_blocks * bps;
    partition.hidden_sectors = static_cast<uint32_t>(state_->partition_start);
    partition.partition_number = 1;
    return true;
  }
  bool Lock(uint32_t& os_error) override {
    // A handle may lock again what it already holds; the injected refusals come first and are used
    // up one per call.
    if (state_->lock_failures > 0 || (state_->locked && !holds_lock_)) {
      if (state_->lock_failures > 0) --state_->lock_failures;
      os_error = error::kAccessDenied;
      return false;
    }
    state_->locked = holds_lock_ = true;
    return true;
  }
  bool Unlock(uint32_t& os_error) override {
    if (!holds_lock_) {
      os_error = error::kAccessDenied;
      return false;
    }
    state_->locked = holds_lock_ = false;
    return true;
  }
  bool Dismount(uint32_t&) override {
    ++state_->dismounts;
    return true;
  }
  bool UpdateProperties(uint32_t&) override { return true; }
  bool Flush(uint32_t&) override { return true; }

 private:
  bool CheckCondition(PassThroughRequest& request) {
    request.scsi_status = kScsiCheckCondition;
    return true;
  }

  std::shared_ptr<FileDiskState> state_;
  bool volume_;
  bool holds_lock_ = false;
};

std::unique_ptr<StorageDevice> OpenFileDisk(std::string_view target, bool volume,
                                            uint32_t& os_error) {
  Disks& disks = AllDisks();
  std::lock_guard lock(disks.mutex);
  auto it = disks.by_name.find(std::string(target));
  if (it == disks.by_name.end()) {
    os_error = error::kFileNotFound;
    return nullptr;
  }
  // The handle's share of the state outlives RemoveFileDisk, so an open handle keeps working.
  return std::make_unique<FileDisk>(it->second, volume);
}

std::unique_ptr<StorageDevice> OpenFileDrive(std::string_view target, uint32_t& os_error) {
  return OpenFileDisk(target, false, os_error);
}

}  // namespace

void AddFileDisk(const std::string& name, std::shared_ptr<FileDiskState> state) {
  PathBackends backends;
  backends.storage = &OpenFileDrive;
  backends.disk = &OpenFileDisk;
  RegisterPathBackends(kFileDiskPrefix, backends);
  Disks& disks = AllDisks();
  std::lock_guard lock(disks.mutex);
  // Replaces an earlier disk of that name; handles opened before stay on the old state.
  disks.by_name[name] = std::move(state);
}

void RemoveFileDisk(const std::string& name) {
  Disks& disks = AllDisks();
  std::lock_guard lock(disks.mutex);
  disks.by_name.erase(name);
}

}  // namespace station::testing
