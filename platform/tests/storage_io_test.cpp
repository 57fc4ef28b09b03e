/*
 * Drives the handle functions against a device that records requests and plays back scripted
 * answers, so no hardware is needed. A handle comes from a path or from wrapping a device object;
 * a pass-through call checks the request, hands it to the device and brings the answer back in the
 * same request object. Test and device share the recording state, so a test scripts answers before
 * a call and reads the recorded requests after it. Failures show as a false or null result plus
 * the last error, which is set to success beforehand wherever it is checked, so a stale code
 * cannot pass for a new one.
 */
#include "platform/storage_io.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/recording_device.h"

namespace platform {
namespace {

using testing::OpenRecordingDrive;
using testing::RecordingDevice;
using testing::ScriptedAnswer;

TEST(OpenDrive, RefusesAMissingPath) {
  // The cast gives both list elements the type const char*; a bare nullptr next to "" would leave
  // the loop without one element type.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    SetLastError(error::kSuccess);
    EXPECT_EQ(OpenDrive(path), nullptr);
    EXPECT_EQ(GetLastError(), error::kInvalidParameter);
  }
}

TEST(OpenDrive, ReportsANodeThatDoesNotExist) {
  // Only the last name is missing under the test framework's temp folder, which is why the
  // expected code is file not found and not the invalid parameter of an empty path.
  std::string path = ::testing::TempDir() + "station_no_such_sg_node";
  SetLastError(error::kSuccess);
  EXPECT_EQ(OpenDrive(path.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
}

TEST(AdoptDrive, RefusesNoDevice) {
  SetLastError(error::kSuccess);
  EXPECT_EQ(AdoptDrive(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);
}

// A null handle has its own error code, distinct from the invalid parameter that a bad path or a
// malformed request gives.
TEST(DriveHandle, NullHandleIsInvalid) {
  PassThroughRequest request;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(CloseDrive(nullptr));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(ScsiPassThroughDirect(nullptr, request));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
  EXPECT_EQ(DeviceOfDrive(nullptr), nullptr);
}

// A closed handle points at freed memory: telling it from an open drive needs a registry of the
// open drives in storage_io.cpp. Until then this reads freed memory (the address sanitizer stops
// it) and a handle reused by a later open would pass as that drive.
TEST(DriveHandle, ClosedHandleIsInvalid) {
  std::shared_ptr<RecordingDevice::State> state;
  HANDLE drive = OpenRecordingDrive(state);
  ASSERT_NE(drive, nullptr);
  ASSERT_TRUE(CloseDrive(drive));
  std::shared_ptr<RecordingDevice::State> other_state;
  HANDLE other = OpenRecordingDrive(other_state);
  PassThroughRequest request;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(ScsiPassThroughDirect(drive, request));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(CloseDrive(drive));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);
  EXPECT_TRUE(other_state->requests.empty());
  EXPECT_TRUE(CloseDrive(other));
}

// A device taken from its handle stays alive for its holder when another thread closes the
// handle: the close ends the handle, not the call under way (the address sanitizer watches).
TEST(DriveHandle, ADeviceInUseSurvivesACloseOnAnotherThread) {
  std::shared_ptr<RecordingDevice::State> state;
  HANDLE drive = OpenRecordingDrive(state);
  // A weak pointer watches the device without holding it, so the test itself does not lengthen the
  // life it measures.
  std::weak_ptr<StorageDevice> watch;
  {
    std::shared_ptr<StorageDevice> device = DeviceOfDrive(drive);
    ASSERT_NE(device, nullptr);
    watch = device;
    std::thread closer([drive] { EXPECT_TRUE(CloseDrive(drive)); });
    // Joining first makes sure the close has finished before the device is used again.
    closer.join();
    EXPECT_EQ(DeviceOfDrive(drive), nullptr);
    PassThroughRequest request;
    uint32_t os_error = 0;
    // The call goes to the device object and not through the handle, so an error would come back
    // in os_error and not as the last error.
    EXPECT_TRUE(device->PassThrough(request, os_error));
    EXPECT_EQ(state->requests.size(), 1u);
    EXPECT_FALSE(watch.expired());
  }
  // The last holder gone, the device goes.
  EXPECT_TRUE(watch.expired());
}

class RecordingDriveTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = OpenRecordingDrive(state_); }
  // The close must succeed here, so a test of this fixture must not close drive_ itself.
  void TearDown() override { EXPECT_TRUE(CloseDrive(drive_)); }

  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

TEST_F(RecordingDriveTest, DeviceSeesTheRequestAndItsAnswerComesBack) {
  // The OS error is 0 while the SCSI status is a check condition: the transport worked, so the
  // call returns true and the caller has to look at scsi_status. Three bytes answer a four-byte
  // buffer, so the last byte of reply keeps its 0.
  state_->script.push_back(ScriptedAnswer{0, kScsiCheckCondition, {1, 2, 3}});
  std::array<uint8_t, 4> reply{};
  PassThroughRequest request;
  request.target_id = 1;
  request.direction = DataDirection::kIn;
  request.timeout_seconds = 3;
  request.transfer_length = reply.size();
  request.data = reply.data();
  request.cdb = {0xFC, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'O', 'R', 'T'};
  // Left over from an earlier request: must not survive into this one.
  request.scsi_status = 0x08;
  request.sense_length = 18;
  request.sense.fill(0x70);

  ASSERT_TRUE(ScsiPassThroughDirect(drive_, request));

  ASSERT_EQ(state_->requests.size(), 1u);
  const testing::RecordedRequest& seen = state_->requests[0];
  EXPECT_EQ(seen.cdb, request.cdb);
  // The test never sets cdb_length, so 16 is the default of a fresh request.
  EXPECT_EQ(seen.cdb_length, 16);
  EXPECT_EQ(seen.target_id, 1);
  EXPECT_EQ(seen.direction, DataDirection::kIn);
  EXPECT_EQ(seen.timeout_seconds, 3u);
  EXPECT_EQ(seen.transfer_length, 4u);
  // The device gets the caller's own buffer, which must therefore stay alive until the call
  // returns.
  EXPECT_EQ(seen.data, reply.data());
  EXPECT_EQ(request.scsi_status, kScsiCheckCondition);
  // The leftover length of 18 and the 0x70 fill are both cleared, although the answer carries no
  // sense data of its own.
  EXPECT_EQ(request.sense_length, 0);
  EXPECT_EQ(request.sense, (std::array<uint8_t, 32>{}));
  EXPECT_EQ(reply, (std::array<uint8_t, 4>{1, 2, 3, 0}));
}

TEST_F(RecordingDriveTest, DataOutReachesTheDevice) {
  std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
  PassThroughRequest request;
  request.direction = DataDirection::kOut;
  request.transfer_length = static_cast<uint32_t>(payload.size());
  request.data = payload.data();
  ASSERT_TRUE(ScsiPassThroughDirect(drive_, request));
  ASSERT_EQ(state_->requests.size(), 1u);
  EXPECT_EQ(state_->requests[0].data_out, payload);
  // Nothing was scripted for this request; the recording device then answers with success and good
  // status.
  EXPECT_EQ(request.scsi_status, kScsiGood);
}

TEST_F(RecordingDriveTest, MalformedRequestsNeverReachTheDevice) {
  struct Case {
    const char* name;
    uint8_t cdb_length;
    uint32_t transfer_length;
  };
  uint8_t byte = 0;
  for (const Case& c : {Case{"length without data", 16, 512}, Case{"no command bytes", 0, 0},
                        Case{"command longer than 16", 17, 0}}) {
    SCOPED_TRACE(c.name);
    PassThroughRequest request;
    request.direction = DataDirection::kIn;
    request.cdb_length = c.cdb_length;
    request.transfer_length = c.transfer_length;
    // Each case breaks one rule only. The 512-byte case gets a null pointer; the two cases with a
    // bad command length transfer nothing and get a valid pointer, so the data check cannot be
    // what refuses them.
    request.data = c.transfer_length == 0 ? &byte : nullptr;
    SetLastError(error::kSuccess);
    EXPECT_FALSE(ScsiPassThroughDirect(drive_, request));
    EXPECT_EQ(GetLastError(), error::kInvalidParameter);
  }
  EXPECT_TRUE(state_->requests.empty());
}

TEST_F(RecordingDriveTest, DeviceErrorBecomesTheLastError) {
  for (uint32_t code : {error::kSemTimeout, error::kGenFailure, error::kDeviceNotConnected}) {
    SCOPED_TRACE(code);
    ScriptedAnswer failure;
    failure.os_error = code;
    // One answer is queued per round and used up by the call below, so each code meets its own
    // request.
    state_->script.push_back(failure);
    PassThroughRequest request;
    SetLastError(error::kSuccess);
    EXPECT_FALSE(ScsiPassThroughDirect(drive_, request));
    EXPECT_EQ(GetLastError(), code);
  }
  // Unlike malformed requests, those that fail in the device have reached it and are recorded.
  EXPECT_EQ(state_->requests.size(), 3u);
}

// A backend that fails without naming an error still leaves one the retry rules can act on.
class SilentFailureDevice final : public StorageDevice {
 public:
  // Leaves the error output untouched, so the code the caller sees must be supplied by the
  // pass-through function.
  bool PassThrough(PassThroughRequest&, uint32_t&) override { return false; }
};

TEST(DriveHandle, FailureWithoutACodeIsReportedAsDeviceNotFunctioning) {
  HANDLE drive = AdoptDrive(std::make_unique<SilentFailureDevice>());
  ASSERT_NE(drive, nullptr);
  PassThroughRequest request;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(ScsiPassThroughDirect(drive, request));
  EXPECT_EQ(GetLastError(), error::kGenFailure);
  EXPECT_TRUE(CloseDrive(drive));
}

}  // namespace
}  // namespace platform
