/*
 * Drives the two exported calls against a recording device in place of a real drive. A test queues
 * answers in `state_->script`, makes the call, then looks at the returned request and at what
 * arrived in `state_->requests`. The fixture opens and closes a drive around each test, so nothing
 * recorded carries over.
 */
#include "ryo/bus.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"

namespace {

using platform::DataDirection;
using platform::testing::RecordingDevice;

class BusTest : public ::testing::Test {
 protected:
  // `state_` is null until this call, and the tests use it without a check.
  void SetUp() override { drive_ = platform::testing::OpenRecordingDrive(state_); }
  void TearDown() override { platform::CloseDrive(drive_); }

  // A READ(10) or WRITE(10) of `count` sectors at `lba` over `data`.
  static BusScsiRequest Request(uint8_t opcode, uint32_t lba, uint16_t count, void* data) {
    BusScsiRequest request{};
    request.kind = kBusScsiCommand10;
    request.transfer_length = count * 512u;
    request.data = data;
    request.cdb[0] = opcode;
    // The address is big-endian in bytes 2 to 5 and the count in bytes 7 and 8; the other bytes
    // stay zero from the initialisation.
    request.cdb[2] = static_cast<uint8_t>(lba >> 24);
    request.cdb[3] = static_cast<uint8_t>(lba >> 16);
    request.cdb[4] = static_cast<uint8_t>(lba >> 8);
    request.cdb[5] = static_cast<uint8_t>(lba);
    request.cdb[7] = static_cast<uint8_t>(count >> 8);
    request.cdb[8] = static_cast<uint8_t>(count);
    return request;
  }

  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

TEST_F(BusTest, SendsTheCommandBlockAndMovesTheSectors) {
  std::vector<uint8_t> in(1024, 0);
  // 1024 bytes answer the two sectors of the read. The write gets no entry and is still expected
  // to succeed.
  state_->script.push_back({0, 0, std::vector<uint8_t>(1024, 0xA5)});
  BusScsiRequest read = Request(0x28, 0x10, 2, in.data());
  EXPECT_EQ(BUS_SCSIReadEx(drive_, &read), 1);
  EXPECT_EQ(in, std::vector<uint8_t>(1024, 0xA5));

  std::vector<uint8_t> out(512, 0x3C);
  BusScsiRequest write = Request(0x2A, 7, 1, out.data());
  EXPECT_EQ(BUS_SCSIWriteEx(drive_, &write), 1);

  ASSERT_EQ(state_->requests.size(), 2u);
  // The comparison covers just these ten bytes, so the recorded length is checked separately.
  const std::array<uint8_t, 10> read_cdb = {0x28, 0, 0, 0, 0, 0x10, 0, 0, 2, 0};
  EXPECT_TRUE(std::equal(read_cdb.begin(), read_cdb.end(), state_->requests[0].cdb.begin()));
  EXPECT_EQ(state_->requests[0].cdb_length, 10);
  EXPECT_EQ(state_->requests[0].direction, DataDirection::kIn);
  EXPECT_EQ(state_->requests[1].direction, DataDirection::kOut);
  EXPECT_EQ(state_->requests[1].data_out, out);
}

// A request whose parts disagree would move other bytes than the caller's buffer holds.
TEST_F(BusTest, RefusesARequestThatDoesNotDescribeItsOwnTransfer) {
  std::vector<uint8_t> buffer(1024, 0);
  struct Case {
    const char* name;
    BusScsiRequest request;
  };
  // Each case breaks one rule. Here the command block counts 2 sectors, or 1024 bytes, but the
  // length says 512.
  BusScsiRequest wrong_length = Request(0x28, 0, 2, buffer.data());
  wrong_length.transfer_length = 512;
  BusScsiRequest wrong_kind = Request(0x28, 0, 2, buffer.data());
  wrong_kind.kind = 0;
  // Valid in itself, and refused only because it goes to the read function.
  BusScsiRequest write_block = Request(0x2A, 0, 2, buffer.data());
  BusScsiRequest no_buffer = Request(0x28, 0, 2, nullptr);
  for (Case c : {Case{"length", wrong_length}, Case{"kind", wrong_kind},
                 Case{"write block on read", write_block}, Case{"no buffer", no_buffer}}) {
    EXPECT_EQ(BUS_SCSIReadEx(drive_, &c.request), 0) << c.name;
    EXPECT_EQ(c.request.os_error, platform::error::kInvalidParameter) << c.name;
  }
  // Refusal has to come before the drive is touched, so nothing may be recorded.
  EXPECT_TRUE(state_->requests.empty());
}

TEST_F(BusTest, AShortTransferOrARefusalFails) {
  std::vector<uint8_t> buffer(512, 0);
  BusScsiRequest read = Request(0x28, 0, 1, buffer.data());
  // The status is good but all 512 bytes are reported as not moved, so the call must fail on the
  // residual alone.
  state_->script.push_back({0, 0, {}, {}, 512});
  EXPECT_EQ(BUS_SCSIReadEx(drive_, &read), 0);
  EXPECT_EQ(read.residual, 512u);
  state_->script.push_back({0, platform::kScsiCheckCondition});
  // The same request can go out again because Send resets its answer fields and leaves the command
  // block as it was.
  EXPECT_EQ(BUS_SCSIReadEx(drive_, &read), 0);
  EXPECT_EQ(read.scsi_status, platform::kScsiCheckCondition);
}

}  // namespace
