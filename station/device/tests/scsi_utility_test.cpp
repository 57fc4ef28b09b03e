/*
 * Checks the SCSI wrappers against a recording drive: the command bytes and lengths they send, and
 * how a failed command comes back as 0 or false. A test calls a wrapper with drive_, then reads
 * what arrived in state_->requests. Answers pushed onto state_->script must be there before the
 * call they are meant for; a command without one succeeds. The Windows version helpers are plain
 * arithmetic and need no drive.
 */
#include "station/device/scsi_utility.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"

namespace station {
namespace {

using platform::DataDirection;
using platform::testing::RecordingDevice;

class ScsiUtilityTest : public ::testing::Test {
 protected:
  // state_ is empty until this call fills it, so tests can script answers only after SetUp.
  void SetUp() override { drive_.handle = platform::testing::OpenRecordingDrive(state_); }
  void TearDown() override { platform::CloseDrive(drive_.handle); }

  std::shared_ptr<RecordingDevice::State> state_;
  SptiDriveHandle drive_;
};

TEST_F(ScsiUtilityTest, BusReadSendsReadTenOfWholeSectors) {
  std::vector<uint8_t> buffer(4096, 0);
  EXPECT_EQ(BusScsiRead(drive_, 0x12345, 8, buffer.data()), 1);
  ASSERT_EQ(state_->requests.size(), 1u);
  const auto& request = state_->requests[0];
  // The block address is big-endian in bytes 2 to 5. Bytes 7 and 8 count sectors, not bytes: 8
  // sectors of 512 make the 4096 bytes checked below.
  const std::array<uint8_t, 10> cdb = {0x28, 0x00, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x08, 0x00};
  EXPECT_TRUE(std::equal(cdb.begin(), cdb.end(), request.cdb.begin()));
  EXPECT_EQ(request.cdb_length, 10);
  EXPECT_EQ(request.transfer_length, 4096u);
  EXPECT_EQ(request.direction, DataDirection::kIn);
}

TEST_F(ScsiUtilityTest, BusWriteSendsTheCallersSectors) {
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // Four different address bytes, the top bit set, would show a swapped order.
  EXPECT_EQ(BusScsiWrite(drive_, 0xA0B0C0D0, 2, data.data()), 1);
  ASSERT_EQ(state_->requests.size(), 1u);
  const std::array<uint8_t, 10> cdb = {0x2A, 0x00, 0xA0, 0xB0, 0xC0, 0xD0, 0x00, 0x00, 0x02, 0x00};
  EXPECT_TRUE(std::equal(cdb.begin(), cdb.end(), state_->requests[0].cdb.begin()));
  EXPECT_EQ(state_->requests[0].data_out, data);

  state_->script.push_back({platform::error::kSemTimeout});
  EXPECT_EQ(BusScsiWrite(drive_, 0, 2, data.data()), 0);
}

TEST_F(ScsiUtilityTest, ReadCapacityGivesTheLastBlockAddressOrFails) {
  // The reply also carries the block length, 00 00 02 00 or 512, but the wrapper asks for the
  // first four bytes only.
  state_->script.push_back({0, 0, {0x00, 0x3B, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}});
  uint32_t last_lba = 0;
  ASSERT_TRUE(ReadCapacity(drive_, &last_lba));
  EXPECT_EQ(last_lba, 0x003BFFFFu);
  EXPECT_EQ(state_->requests[0].cdb[0], 0x25);
  EXPECT_EQ(state_->requests[0].transfer_length, 4u);

  // A refused or lost command is a failure, never a drive of one sector.
  last_lba = 77;
  state_->script.push_back({0, platform::kScsiCheckCondition});
  EXPECT_FALSE(ReadCapacity(drive_, &last_lba));
  state_->script.push_back({platform::error::kGenFailure});
  EXPECT_FALSE(ReadCapacity(drive_, &last_lba));
  state_->script.push_back({0, 0, {}, {}, 4});
  EXPECT_FALSE(ReadCapacity(drive_, &last_lba));
  // None of the three failures touched the caller's variable, so it still holds the 77 set before
  // them.
  EXPECT_EQ(last_lba, 77u);
}

TEST_F(ScsiUtilityTest, TestUnitReadyIsOneForAReadyUnit) {
  EXPECT_EQ(TestUnitReady(drive_), 1);
  state_->script.push_back({0, platform::kScsiCheckCondition});
  EXPECT_EQ(TestUnitReady(drive_), 0);
  // The scripted refusal was used up by the call before, so this one succeeds.
  EXPECT_EQ(StartStopUnit(drive_), 1);
  EXPECT_EQ(state_->requests.back().cdb[0], 0x1B);
  // Bit 0 of byte 4 is the start bit; with 0 the command would stop the unit.
  EXPECT_EQ(state_->requests.back().cdb[4], 1);
}

TEST(WindowsVersion, NumbersAndThresholds) {
  struct Case {
    uint32_t major, minor, number;
    bool vista_or_later, win7_or_later, before_vista;
  };
  // The number is major * 10 + minor, so 10.0 becomes 100 and still compares above 61.
  for (const Case& c : {Case{5, 1, 51, false, false, true}, Case{6, 0, 60, true, false, false},
                        Case{6, 1, 61, true, true, false}, Case{10, 0, 100, true, true, false}}) {
    const uint32_t version = WindowsVersionOf(c.major, c.minor);
    EXPECT_EQ(version, c.number);
    EXPECT_EQ(IsVistaOrLater(version), c.vista_or_later) << version;
    EXPECT_EQ(IsWin7OrLater(version), c.win7_or_later) << version;
    EXPECT_EQ(IsBeforeVista(version), c.before_vista) << version;
  }
}

}  // namespace
}  // namespace station
