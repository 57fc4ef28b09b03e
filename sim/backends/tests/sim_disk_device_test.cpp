// Geometry and partition of a simulated drive, from its answers to READ CAPACITY and to a read
// of its first block.
#include "sim_disk_device.h"

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/recording_device.h"

namespace platform {
namespace {

using sim::backends::MakeSimDiskDevice;
using testing::RecordingDevice;
using testing::ScriptedAnswer;

// The disk device under test sits on a recording device that replies from a script, so capacity
// and first block are whatever a test queues. A test opens a handle, pushes the answers in the
// order the commands will ask for them, makes one disk control call and checks the result or the
// recorded requests. The script and the requests live in state_, which Open replaces, so answers
// must be queued after Open and before the call.
class SimDiskGeometryTest : public ::testing::Test {
 protected:
  HANDLE Open(bool volume) {
    state_ = std::make_shared<RecordingDevice::State>();
    HANDLE handle = AdoptDrive(
        MakeSimDiskDevice(std::make_unique<RecordingDevice>(state_), "/drives/geometry", volume));
    handles_.push_back(handle);
    return handle;
  }
  ~SimDiskGeometryTest() override {
    for (HANDLE handle : handles_) CloseDrive(handle);
  }

  // The 8-byte reply holds the last block's address, not the number of blocks, and then the block
  // length, both big-endian. Capacity(999, 512) is therefore a drive of 1000 blocks.
  static ScriptedAnswer Capacity(uint32_t last_lba, uint32_t block_length) {
    ScriptedAnswer answer;
    answer.reply.resize(8);
    PutBe32(&answer.reply[0], last_lba);
    PutBe32(&answer.reply[4], block_length);
    return answer;
  }
  // Fills only the first partition entry, at byte 446: type at +4, first sector at +8 and sector
  // count at +12, the last two little-endian. The bytes 55 AA at the end mark the sector as a
  // partition table.
  static ScriptedAnswer MasterBootRecord(uint8_t type, uint32_t start, uint32_t sectors) {
    ScriptedAnswer answer;
    answer.reply.assign(512, 0);
    answer.reply[446 + 4] = type;
    PutLe32(&answer.reply[446 + 8], start);
    PutLe32(&answer.reply[446 + 12], sectors);
    answer.reply[510] = 0x55;
    answer.reply[511] = 0xAA;
    return answer;
  }

  std::shared_ptr<RecordingDevice::State> state_;
  std::vector<HANDLE> handles_;
};

TEST_F(SimDiskGeometryTest, GeometryFollowsTheReportedCapacity) {
  HANDLE drive = Open(false);
  state_->script.push_back(Capacity(0x3FFFFF, 512));
  DiskGeometry geometry;
  ASSERT_TRUE(GetDriveGeometry(drive, geometry));
  EXPECT_EQ(geometry.bytes_per_sector, 512u);
  EXPECT_EQ(geometry.tracks_per_cylinder, 255u);
  EXPECT_EQ(geometry.sectors_per_track, 63u);
  // The last address 0x3FFFFF means 0x400000 = 4194304 blocks; divided by 255 * 63 = 16065 that is
  // 261 whole cylinders, and the remainder is dropped.
  EXPECT_EQ(geometry.cylinders, 0x400000u / (255 * 63));
  EXPECT_EQ(geometry.media_type, kMediaRemovable);
  // The geometry takes a single command, READ CAPACITY(10) with its 8-byte reply; the first block
  // is not read.
  ASSERT_EQ(state_->requests.size(), 1u);
  EXPECT_EQ(state_->requests[0].cdb[0], 0x25);
  EXPECT_EQ(state_->requests[0].cdb_length, 10);
  EXPECT_EQ(state_->requests[0].transfer_length, 8u);
}

TEST_F(SimDiskGeometryTest, AVolumeIsTheFirstPartitionOrTheWholeDrive) {
  struct Case {
    const char* what;
    std::vector<ScriptedAnswer> answers;
    bool volume;
    uint64_t offset;
    uint64_t length;
    uint32_t number;
  };
  // The partition from 128 with 872 sectors ends exactly at block 1000 and is accepted. With 900
  // sectors it would end at 1028, so the volume falls back to the whole drive, as it does for a
  // block of zeros. A volume keeps number 1 even then; a drive handle has number 0 and needs only
  // the capacity.
  const std::vector<Case> cases = {
      {"a drive handle", {Capacity(999, 512)}, false, 0, 1000 * 512, 0},
      {"a partition",
       {Capacity(999, 512), MasterBootRecord(0x0C, 128, 872)},
       true,
       128 * 512,
       872 * 512,
       1},
      {"no partition table",
       {Capacity(999, 512), ScriptedAnswer{0, 0, std::vector<uint8_t>(512)}},
       true,
       0,
       1000 * 512,
       1},
      {"an entry past the end",
       {Capacity(999, 512), MasterBootRecord(0x0C, 128, 900)},
       true,
       0,
       1000 * 512,
       1},
  };
  for (const Case& c : cases) {
    HANDLE handle = Open(c.volume);
    for (const ScriptedAnswer& answer : c.answers) state_->script.push_back(answer);
    PartitionInformation partition;
    ASSERT_TRUE(GetPartitionInfo(handle, partition)) << c.what;
    EXPECT_EQ(partition.starting_offset, c.offset) << c.what;
    EXPECT_EQ(partition.partition_length, c.length) << c.what;
    EXPECT_EQ(partition.partition_number, c.number) << c.what;
  }
}

TEST_F(SimDiskGeometryTest, ARefusedOrImplausibleCapacityIsAnError) {
  // One refused command, then block lengths of 0, 520 and 8192 with the same last address, so the
  // length alone decides; each ends in the same I/O error.
  for (ScriptedAnswer answer : {ScriptedAnswer{0, kScsiCheckCondition, {}}, Capacity(100, 0),
                                Capacity(100, 520), Capacity(100, 8192)}) {
    HANDLE drive = Open(false);
    state_->script.push_back(answer);
    DiskGeometry geometry;
    SetLastError(error::kSuccess);
    EXPECT_FALSE(GetDriveGeometry(drive, geometry));
    EXPECT_EQ(GetLastError(), error::kIoDevice);
  }
}

}  // namespace
}  // namespace platform
