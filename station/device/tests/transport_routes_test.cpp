// The two SCSI pass-through routes: what each request carries and when a failure is repeated.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/fake_clock.h"
#include "station/device/drive_transport.h"
#include "transport_test_support.h"

namespace station {
namespace {

using platform::DataDirection;
using platform::testing::RecordingDevice;
using platform::testing::ScriptedAnswer;
using Block = std::array<uint8_t, 16>;

// The bytes run in a recognisable order, so a block that reaches the device shortened or shifted
// does not compare equal.
constexpr Block kBlock = {0xFC, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'T', 'E', 'S', 'T'};

// The transport talks to a recording device, not to a simulated drive. The state in drive_ is
// shared with that device: a test sets the answers there, in script for the next requests and in
// fallback for the rest, and reads back the requests that arrived. The fake clock shows whether
// the transport paused between them.
class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = testing::AttachRecordingDrive(transport_); }

  platform::testing::InstalledFakeClock clock_;
  CDriveTransport transport_;
  std::shared_ptr<RecordingDevice::State> drive_;
};

TEST_F(RoutesTest, TheFlagsChooseTheRoute) {
  EXPECT_EQ(transport_.Route(), TransportRoute::kDirectPassThrough);
  // The setter takes a number as a flag: 1 selects the buffered route and 0 goes back to the
  // direct one, which is also where a fresh transport starts.
  transport_.SetBufferedRoute(1);
  EXPECT_EQ(transport_.Route(), TransportRoute::kBufferedPassThrough);
  transport_.SetBufferedRoute(0);
  EXPECT_EQ(transport_.Route(), TransportRoute::kDirectPassThrough);
}

TEST_F(RoutesTest, EachRouteFillsItsRequestAsItsOwn) {
  // on_callers_buffer tells whether the device is handed the caller's own memory or another block
  // that the route copies from or to.
  struct Case {
    const char* what;
    bool buffered;
    bool data_in;
    uint32_t expected_timeout;
    bool on_callers_buffer;
  };
  // The 9 seconds set below reach one row only: "direct in" expects 9, while "direct out" stays at
  // 100 because the setter covers data-in alone, and "buffered in" stays at 20.
  const std::vector<Case> cases = {
      {"direct in", false, true, 9, true},
      {"direct out", false, false, 100, true},
      {"buffered in", true, true, 20, false},
      {"buffered out", true, false, 100, false},
  };
  // The direct route follows the transport's time-out; the buffered one keeps its own.
  transport_.SetDataInTimeout(9);
  for (const Case& c : cases) {
    // Emptied for each case, so that requests[0] belongs to the case being checked.
    drive_->requests.clear();
    transport_.SetBufferedRoute(c.buffered ? 1 : 0);
    // Filled anew each time, since a data-in case overwrites it. It is as long as the reply, so
    // the two can be compared whole.
    std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8};
    drive_->fallback.reply = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    bool sent = c.data_in ? transport_.SendDataIn(kBlock.data(), buffer.data(), 8)
                          : transport_.SendDataOut(kBlock.data(), buffer.data(), 8);
    ASSERT_TRUE(sent) << c.what;
    ASSERT_EQ(drive_->requests.size(), 1u) << c.what;
    const platform::testing::RecordedRequest& seen = drive_->requests[0];
    EXPECT_EQ(seen.cdb, kBlock) << c.what;
    EXPECT_EQ(seen.cdb_length, 16) << c.what;
    EXPECT_EQ(seen.path_id, 0) << c.what;
    EXPECT_EQ(seen.target_id, 1) << c.what;
    EXPECT_EQ(seen.lun, 0) << c.what;
    EXPECT_EQ(seen.direction, c.data_in ? DataDirection::kIn : DataDirection::kOut) << c.what;
    EXPECT_EQ(seen.transfer_length, 8u) << c.what;
    EXPECT_EQ(seen.timeout_seconds, c.expected_timeout) << c.what;
    // Compares addresses, not contents. The checks below then show that the bytes arrive on both
    // routes, whichever memory carried them.
    EXPECT_EQ(seen.data == buffer.data(), c.on_callers_buffer) << c.what;
    if (c.data_in) {
      EXPECT_EQ(buffer, drive_->fallback.reply) << c.what;
    } else {
      EXPECT_EQ(seen.data_out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << c.what;
    }
  }
}

TEST_F(RoutesTest, OnlyTheBufferedRouteLimitsTheLength) {
  // One byte more than the buffered route takes: its limit is 0x20000, or 131072 bytes, and that
  // length itself still passes.
  std::vector<uint8_t> buffer(0x20001);
  EXPECT_FALSE(transport_.PassThroughIn(kBlock.data(), buffer.data(), 0x20001));
  EXPECT_FALSE(transport_.PassThroughOut(kBlock.data(), buffer.data(), 0x20001));
  EXPECT_TRUE(drive_->requests.empty());
  EXPECT_TRUE(transport_.PassThroughIn(kBlock.data(), buffer.data(), 0x20000));
  EXPECT_TRUE(transport_.PassThroughDirectIn(kBlock.data(), buffer.data(), 0x20001));
  EXPECT_TRUE(transport_.PassThroughDirectOut(kBlock.data(), buffer.data(), 0x20001));
  // One buffered request at the limit and two direct ones above it. The two that were too long
  // never reached the device.
  EXPECT_EQ(drive_->requests.size(), 3u);
}

// Error 31 is the one failure that is repeated, up to 100 requests in all, the first included.
// Other errors end the command after one request.
TEST_F(RoutesTest, OnlyADeviceThatIsNotFunctioningIsAskedAgain) {
  enum class Route { kBuffered, kDirect };
  // The script holds the error `failures` times. `requests` counts every try, so a command that
  // succeeds after 3 failures has made 4.
  struct Case {
    const char* what;
    Route route;
    bool retry_flag;
    uint32_t error;
    size_t failures;  // then the device answers
    bool sent;
    size_t requests;
  };
  const uint32_t kGen = platform::error::kGenFailure;
  const uint32_t kTimeout = platform::error::kSemTimeout;
  // With 99 failures the 100th request succeeds; with 1000 the route gives up after the 100th. The
  // retry flag governs the direct route alone: the buffered one repeats with the flag off too, so
  // 2 failures there make 3 requests.
  const std::vector<Case> cases = {
      {"direct, error 31 three times", Route::kDirect, true, kGen, 3, true, 4},
      {"direct, error 31 99 times", Route::kDirect, true, kGen, 99, true, 100},
      {"direct, error 31 on and on", Route::kDirect, true, kGen, 1000, false, 100},
      {"direct without retries, error 31", Route::kDirect, false, kGen, 1, false, 1},
      {"direct, time-out", Route::kDirect, true, kTimeout, 1, false, 1},
      {"buffered, error 31 on and on", Route::kBuffered, true, kGen, 1000, false, 100},
      {"buffered without retries, error 31 twice", Route::kBuffered, false, kGen, 2, true, 3},
      {"buffered, access denied", Route::kBuffered, true, platform::error::kAccessDenied, 1, false,
       1},
  };
  for (const Case& c : cases) {
    drive_->requests.clear();
    // A case that gives up leaves answers behind, 900 of 1000 for instance, and they would fail
    // the next case.
    drive_->script.clear();
    for (size_t i = 0; i < c.failures; ++i)
      drive_->script.push_back(ScriptedAnswer{c.error, 0, {}});
    transport_.SetRetry(c.retry_flag ? 1 : 0);
    uint8_t reply[4] = {};
    bool sent = c.route == Route::kDirect ? transport_.PassThroughDirectIn(kBlock.data(), reply, 4)
                                          : transport_.PassThroughIn(kBlock.data(), reply, 4);
    EXPECT_EQ(sent, c.sent) << c.what;
    EXPECT_EQ(drive_->requests.size(), c.requests) << c.what;
    // The caller finds the device's own error in the last error, also after 100 tries. After a
    // success the value is not checked.
    if (!sent) {
      EXPECT_EQ(platform::GetLastError(), c.error) << c.what;
    }
  }
  // Repeats go at once.
  EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(RoutesTest, ACommandTheDeviceRefusesWentThroughWithItsStatusSenseAndResidual) {
  const std::vector<uint8_t> sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
  // The error is 0, so the request itself succeeds, and only the SCSI status tells of the refusal.
  // As the fallback it answers each request alike, so a repeat would show up as a second request.
  // The residual of 4 means that none of the 4 bytes asked for were moved.
  drive_->fallback = ScriptedAnswer{0, platform::kScsiCheckCondition, {}, sense, 4};
  uint8_t reply[4] = {};
  for (bool buffered : {false, true}) {
    drive_->requests.clear();
    transport_.SetBufferedRoute(buffered ? 1 : 0);
    EXPECT_TRUE(transport_.SendDataIn(kBlock.data(), reply, 4)) << buffered;
    // Asking again gets the same answer: one request.
    EXPECT_EQ(drive_->requests.size(), 1u) << buffered;
    const ScsiOutcome& outcome = transport_.LastScsiOutcome();
    EXPECT_FALSE(outcome.Accepted()) << buffered;
    EXPECT_EQ(outcome.status, platform::kScsiCheckCondition) << buffered;
    // Asserted before the bytes are compared, because the comparison covers sense.size() bytes of
    // the outcome.
    ASSERT_EQ(outcome.sense_length, sense.size()) << buffered;
    EXPECT_TRUE(std::equal(sense.begin(), sense.end(), outcome.sense.begin())) << buffered;
    EXPECT_EQ(outcome.residual, 4u) << buffered;
  }
  // The next command's answer replaces it.
  drive_->fallback = ScriptedAnswer{};
  // Still on the buffered route, where the loop ended. An accepted command must also reset the
  // sense length, or a caller could take the old sense data for its own.
  EXPECT_TRUE(transport_.SendDataIn(kBlock.data(), reply, 4));
  EXPECT_TRUE(transport_.LastScsiOutcome().Accepted());
  EXPECT_EQ(transport_.LastScsiOutcome().sense_length, 0u);
}

// Missing pointers are caught before the device is asked, on both routes. A null buffer is refused
// only when the length is not zero.
TEST_F(RoutesTest, WhatCannotBeSentFailsWithoutARequest) {
  uint8_t reply[4] = {};
  EXPECT_FALSE(transport_.SendDataIn(nullptr, reply, 4));
  EXPECT_FALSE(transport_.SendDataIn(kBlock.data(), nullptr, 4));
  EXPECT_FALSE(transport_.SendDataOut(kBlock.data(), nullptr, 4));
  transport_.SetBufferedRoute(1);
  EXPECT_FALSE(transport_.SendDataIn(kBlock.data(), nullptr, 4));
  EXPECT_TRUE(drive_->requests.empty());
  // No data phase needs no buffer.
  EXPECT_TRUE(transport_.SendDataIn(kBlock.data(), nullptr, 0));
  transport_.SetBufferedRoute(0);
  EXPECT_TRUE(transport_.SendDataOut(kBlock.data(), nullptr, 0));
  // The two commands of length 0, one on each route, are all that arrived.
  EXPECT_EQ(drive_->requests.size(), 2u);
  ASSERT_TRUE(transport_.Close());
  EXPECT_FALSE(transport_.SendDataIn(kBlock.data(), reply, 4));
  // The count can still be read after Close, because drive_ shares ownership of the state. It
  // stays at 2: a closed transport sends nothing.
  EXPECT_EQ(drive_->requests.size(), 2u);
}

}  // namespace
}  // namespace station
