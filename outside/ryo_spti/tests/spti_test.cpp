/*
 * Runs the SCSI library against a recording drive that keeps the requests it receives and answers
 * from a script. A test queues a reply where it needs a particular one, calls an exported
 * function, then compares the result, the caller's record and the command bytes that reached the
 * drive. With nothing queued the drive answers GOOD.
 */
#include "ryo/spti.h"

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

class SptiTest : public ::testing::Test {
 protected:
  // Opening the drive also fills state_, through which the tests queue replies and read the
  // recorded requests.
  void SetUp() override { drive_ = platform::testing::OpenRecordingDrive(state_); }
  void TearDown() override { platform::CloseDrive(drive_); }

  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

TEST_F(SptiTest, TestUnitReadyIsOneOnlyWhenTheDriveAnswersGood) {
  SptiRequest request{};
  EXPECT_EQ(SPTI_TestUnitReady(drive_, &request), 1);
  ASSERT_EQ(state_->requests.size(), 1u);
  EXPECT_EQ(state_->requests[0].cdb_length, 6);
  EXPECT_EQ(state_->requests[0].cdb[0], 0x00);
  EXPECT_EQ(state_->requests[0].direction, DataDirection::kNone);

  // Not ready: CHECK CONDITION, NOT READY / MEDIUM NOT PRESENT.
  std::vector<uint8_t> sense(18, 0);
  // Fixed-format sense data keeps the sense key in byte 2 and the additional code in byte 12,
  // which the record must show below.
  sense[0] = 0x70;
  sense[2] = 0x02;
  sense[12] = 0x3A;
  state_->script.push_back({0, platform::kScsiCheckCondition, {}, sense});
  EXPECT_EQ(SPTI_TestUnitReady(drive_, &request), 0);
  EXPECT_EQ(request.scsi_status, platform::kScsiCheckCondition);
  EXPECT_EQ(request.sense_key, 0x02);
  EXPECT_EQ(request.asc, 0x3A);

  // An entry with an error code makes the request itself fail, so the reason arrives in os_error
  // and not as sense.
  state_->script.push_back({platform::error::kGenFailure});
  EXPECT_EQ(SPTI_TestUnitReady(drive_, &request), 0);
  EXPECT_EQ(request.os_error, platform::error::kGenFailure);
}

TEST_F(SptiTest, ReadCapacityPlacesTheDataInTheCallersBuffer) {
  // The reply has 8 bytes but the caller asks for 4, so only the first half may land in the
  // buffer.
  state_->script.push_back({0, 0, {0x00, 0x3B, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}});
  std::array<uint8_t, 4> data{};
  SptiRequest request{};
  request.transfer_length = 4;
  request.data = data.data();
  EXPECT_EQ(SPTI_ReadCapacity(drive_, &request), 1);
  EXPECT_EQ(data, (std::array<uint8_t, 4>{0x00, 0x3B, 0xFF, 0xFF}));
  ASSERT_EQ(state_->requests.size(), 1u);
  EXPECT_EQ(state_->requests[0].cdb[0], 0x25);
  EXPECT_EQ(state_->requests[0].cdb_length, 10);
  EXPECT_EQ(state_->requests[0].transfer_length, 4u);

  // No buffer for a data-in command: refused before anything is sent.
  SptiRequest without{};
  without.transfer_length = 4;
  EXPECT_EQ(SPTI_ReadCapacity(drive_, &without), 0);
  EXPECT_EQ(state_->requests.size(), 1u);
}

TEST_F(SptiTest, StartStopUnitCarriesTheStartBit) {
  SptiRequest request{};
  const uint8_t start = 1;
  const uint8_t stop = 0;
  EXPECT_EQ(SPTI_StartOrStopUnit(drive_, &request, &start), 1);
  EXPECT_EQ(SPTI_StartOrStopUnit(drive_, &request, &stop), 1);
  EXPECT_EQ(SPTI_StartOrStopUnit(drive_, &request, nullptr), 0);
  // Three calls but two requests: the null start pointer is refused before anything is sent.
  ASSERT_EQ(state_->requests.size(), 2u);
  EXPECT_EQ(state_->requests[0].cdb[0], 0x1B);
  EXPECT_EQ(state_->requests[0].cdb[4], 1);
  EXPECT_EQ(state_->requests[1].cdb[4], 0);
}

}  // namespace
