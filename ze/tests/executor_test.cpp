/*
 * Runs the two SCSI pass-through executors, and a command module that sends through one, against
 * in-memory drives instead of hardware. A test scripts the drive's answers, makes a call, then
 * compares the result, the outputs in the request and the attempts the drive recorded. Waits go to
 * a fake clock, which lets a test of a hundred attempts finish at once and lists each sleep. The
 * fixture shares one recording drive among the steps of a test, so a test that loops over cases
 * has to clear the recorded requests or expect none at all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "commands/command_module.h"
#include "commands/scsi_pass_through.h"
#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"

namespace ze {
namespace {

using platform::DataDirection;
using platform::testing::RecordedRequest;
using platform::testing::RecordingDevice;
using platform::testing::ScriptedAnswer;
namespace error = platform::error;

using Executor = bool (*)(HANDLE, ZeScsiRequest*);

// Neither GOOD nor CHECK CONDITION, so a result that holds it can only have come from the device
// below.
constexpr uint8_t kScsiBusy = 0x08;

// A drive whose every request fails on the way after the device answered BUSY: the only way to
// see that a failed attempt's SCSI status reaches the caller.
class BusyFailingDevice final : public platform::StorageDevice {
 public:
  // The count lives with the test because the handle that adopts the device owns it, and the test
  // still needs the number. It must outlive that handle.
  explicit BusyFailingDevice(int* attempts) : attempts_(attempts) {}
  bool PassThrough(platform::PassThroughRequest& request, uint32_t& os_error) override {
    ++*attempts_;
    request.scsi_status = kScsiBusy;
    os_error = error::kGenFailure;
    return false;
  }

 private:
  int* attempts_;
};

// The members' order matters: state_ is constructed before drive_, whose initializer has
// OpenRecordingDrive fill it. Declared the other way round, state_ would be default-constructed
// afterwards and lose the pointer the tests read.
class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() : drive_(platform::testing::OpenRecordingDrive(state_)) {}
  ~ExecutorTest() override { platform::CloseDrive(drive_); }

  const std::vector<RecordedRequest>& requests() const { return state_->requests; }

  platform::testing::InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_;
};

// Retry policy: the answers a drive gives and what the executor must make of them.
struct RetryCase {
  std::string name;
  // In seconds, as the caller sets it; timeout_sent is what the drive must see. They differ only
  // for 0, which goes out as 10.
  uint32_t timeout;
  std::vector<ScriptedAnswer> script;  // then the fallback, for every later attempt
  ScriptedAnswer fallback;
  bool result;
  size_t attempts;
  // The error of the last attempt, not of the first: 0 once an attempt succeeds, whatever failed
  // before it.
  uint32_t windows_error;
  uint32_t timeout_sent;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RetryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ScriptedAnswer> Failures(size_t count, uint32_t os_error) {
  return std::vector<ScriptedAnswer>(count, ScriptedAnswer{os_error, 0, {}});
}

// The cases sit on the edges of the policy. A time-out of 3 gets one attempt and 4 gets the full
// hundred, while 0 counts as 10 and not as a short one. A semaphore time-out stops the retries
// wherever it comes: after two general failures it is the third and last attempt. 99 failures
// followed by a success still succeed, so the limit is exactly 100.
std::vector<RetryCase> RetryCases() {
  const ScriptedAnswer ok{};
  const ScriptedAnswer gen_failure{error::kGenFailure, 0, {}};
  const ScriptedAnswer sem_timeout{error::kSemTimeout, 0, {}};
  return {
      {"TimeOutZeroFailsAfterHundredAttempts", 0, {}, gen_failure, false, 100, 31, 10},
      {"TimeOutFourIsNotTheShortOne", 4, {}, gen_failure, false, 100, 31, 4},
      {"TimeOutThreeTriedOnce", 3, {}, gen_failure, false, 1, 31, 3},
      {"SemTimeoutEndsAtOnce", 0, {}, sem_timeout, false, 1, 121, 10},
      {"SemTimeoutEndsRetries", 10, Failures(2, error::kGenFailure), sem_timeout, false, 3, 121,
       10},
      {"RetriedThenSucceeds", 10, Failures(1, error::kGenFailure), ok, true, 2, 0, 10},
      {"HundredthAttemptSucceeds", 0, Failures(99, error::kGenFailure), ok, true, 100, 0, 10},
  };
}

class RetryTest : public ExecutorTest,
                  public ::testing::WithParamInterface<std::tuple<RetryCase, Executor>> {};

TEST_P(RetryTest, FollowsThePolicy) {
  const auto& [c, executor] = GetParam();
  // The script is used up first, then the fallback answers: one scripted failure and an ok
  // fallback make two attempts with a single 200 ms wait between them.
  state_->script.assign(c.script.begin(), c.script.end());
  state_->fallback = c.fallback;
  uint8_t reply[8] = {};
  ZeScsiRequest request;
  request.timeout = c.timeout;
  request.data_transfer_length = sizeof(reply);
  request.data = reply;

  EXPECT_EQ(executor(drive_, &request), c.result);

  ASSERT_EQ(requests().size(), c.attempts);
  for (const RecordedRequest& seen : requests()) {
    EXPECT_EQ(seen.timeout_seconds, c.timeout_sent);
  }
  EXPECT_EQ(request.windows_error, c.windows_error);
  EXPECT_EQ(request.scsi_status, 0);
  // 200 ms between attempts, none after the last.
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>(c.attempts - 1, 200));
}

INSTANTIATE_TEST_SUITE_P(Executors, RetryTest,
                         ::testing::Combine(::testing::ValuesIn(RetryCases()),
                                            ::testing::Values(&ZeScsiPassThroughIn,
                                                              &ZeScsiPassThroughOut)),
                         [](const auto& info) {
                           // The suffix keeps the names unique, as each case runs once per
                           // executor and GoogleTest refuses duplicate names.
                           const bool in = std::get<1>(info.param) == &ZeScsiPassThroughIn;
                           return std::get<0>(info.param).name + (in ? "In" : "Out");
                         });

// What reaches the drive is the request except in three places: target 0 is sent as 1, a transfer
// of length 0 loses its direction and buffer, and CDB bytes past cdb_length arrive as 0.
TEST_F(ExecutorTest, SendsTheRequestAsGiven) {
  struct Case {
    const char* name;
    Executor executor;
    uint8_t target_id;
    uint8_t cdb_length;
    uint32_t length;
    uint8_t target_sent;
    DataDirection direction;
  };
  const Case cases[] = {
      {"in, target 0", &ZeScsiPassThroughIn, 0, 16, 8, 1, DataDirection::kIn},
      {"out, target 0", &ZeScsiPassThroughOut, 0, 16, 8, 1, DataDirection::kOut},
      {"in, no data", &ZeScsiPassThroughIn, 5, 16, 0, 5, DataDirection::kNone},
      {"out, no data, short CDB", &ZeScsiPassThroughOut, 2, 12, 0, 2, DataDirection::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_->requests.clear();
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZeScsiRequest request;
    request.path_id = 3;
    request.target_id = c.target_id;
    request.lun = 4;
    request.cdb_length = c.cdb_length;
    request.timeout = 7;
    request.data_transfer_length = c.length;
    request.data = buffer;
    // All 16 bytes are filled even for the 12-byte CDB, so that bytes 12 to 15, set to 0xAC to
    // 0xAF here, show whether the tail is cleared.
    for (uint8_t i = 0; i < 16; ++i) request.cdb[i] = static_cast<uint8_t>(0xA0 + i);

    ASSERT_TRUE(c.executor(drive_, &request));

    ASSERT_EQ(requests().size(), 1u);
    const RecordedRequest& seen = requests()[0];
    EXPECT_EQ(seen.path_id, 3);
    EXPECT_EQ(seen.target_id, c.target_sent);
    EXPECT_EQ(seen.lun, 4);
    EXPECT_EQ(seen.timeout_seconds, 7u);
    EXPECT_EQ(seen.direction, c.direction);
    EXPECT_EQ(seen.transfer_length, c.length);
    // Compares addresses: the drive gets the caller's own buffer, and null for an empty transfer
    // although the request names a buffer.
    EXPECT_EQ(seen.data, c.length == 0 ? nullptr : buffer);
    EXPECT_EQ(seen.cdb_length, c.cdb_length);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(seen.cdb[i], i < c.cdb_length ? 0xA0 + i : 0) << "CDB byte " << i;
    }
    if (c.direction == DataDirection::kOut) {
      EXPECT_EQ(seen.data_out, std::vector<uint8_t>(buffer, buffer + c.length));
    }
  }
}

// The executor judges only the transport. A refusal by the device counts as delivered, so it is
// not retried, and the caller has to look at scsi_status.
TEST_F(ExecutorTest, CheckConditionWithTransportSuccessIsSuccess) {
  state_->fallback = ScriptedAnswer{0, platform::kScsiCheckCondition, {}};
  ZeScsiRequest request;
  request.scsi_status = 0x55;  // outputs of an earlier request must not survive
  request.windows_error = 99;

  EXPECT_TRUE(ZeScsiPassThroughIn(drive_, &request));

  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(request.scsi_status, platform::kScsiCheckCondition);
  EXPECT_EQ(request.windows_error, 0u);
  EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(ExecutorTest, FailedAttemptKeepsTheDeviceStatus) {
  int attempts = 0;
  HANDLE busy = platform::AdoptDrive(std::make_unique<BusyFailingDevice>(&attempts));
  ZeScsiRequest request;
  // Short enough for a single attempt; with 4 the same failure would be repeated up to the limit.
  request.timeout = 3;

  EXPECT_FALSE(ZeScsiPassThroughOut(busy, &request));

  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(request.scsi_status, kScsiBusy);
  EXPECT_EQ(request.windows_error, error::kGenFailure);
  platform::CloseDrive(busy);
}

TEST_F(ExecutorTest, MissingHandleOrRequestSendsNothing) {
  ZeScsiRequest request;
  for (Executor executor : {&ZeScsiPassThroughIn, &ZeScsiPassThroughOut}) {
    EXPECT_FALSE(executor(nullptr, &request));
    EXPECT_FALSE(executor(drive_, nullptr));
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(ExecutorTest, UnsendableRequestFailsWithoutAttempt) {
  struct Case {
    const char* name;
    uint8_t cdb_length;
    uint32_t length;
  };
  // 0 and 17 lie just outside the valid CDB lengths of 1 to 16. The last case announces 4 bytes
  // but sets no buffer.
  const Case cases[] = {{"CDB length 0", 0, 0}, {"CDB length 17", 17, 0}, {"no buffer", 16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeScsiRequest request;
    request.cdb_length = c.cdb_length;
    request.data_transfer_length = c.length;
    EXPECT_FALSE(ZeScsiPassThroughIn(drive_, &request));
    EXPECT_EQ(request.windows_error, error::kInvalidParameter);
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(clock_->sleeps().empty());
}

// What a command module makes of its executor's answer.
TEST_F(ExecutorTest, FailedCommandFillsTheCallersStatus) {
  int attempts = 0;
  HANDLE busy = platform::AdoptDrive(std::make_unique<BusyFailingDevice>(&attempts));
  CZeTepfModule tepf;
  ZeCommandStatus status;

  EXPECT_FALSE(tepf.Switch(busy, CZeTepfModule::kStartFlashFirmware, &status));
  EXPECT_EQ(status.scsi_status, kScsiBusy);
  EXPECT_EQ(uint32_t{status.windows_error}, error::kGenFailure);
  // No place for the status is no reason to fail differently.
  EXPECT_FALSE(tepf.Switch(busy, CZeTepfModule::kStartFlashFirmware, nullptr));
  EXPECT_EQ(attempts, 2);  // the module's time-out of 3 s: one attempt each
  platform::CloseDrive(busy);
}

// The executor retries a failed request and reports the one the device answered as sent; a
// command the device answered with a status other than GOOD (it refused it) still fails at the
// module, with that status for the caller, while a GOOD answer leaves the caller's status as it
// was.
TEST_F(ExecutorTest, RefusedCommandFailsWithItsStatusAndGoodOneLeavesTheStatusUntouched) {
  state_->script = {ScriptedAnswer{error::kGenFailure, 0, {}}};
  state_->fallback = ScriptedAnswer{0, platform::kScsiCheckCondition, {}};
  CZeTepfModule tepf;
  // The module's own 3 s would end the call at the scripted failure; 10 lets the executor go on to
  // the CHECK CONDITION.
  tepf.set_timeout(10);
  ZeCommandStatus status;
  status.scsi_status = 0x77;
  status.windows_error = 1234;

  EXPECT_FALSE(tepf.Switch(drive_, CZeTepfModule::kRunDownloadedModule, &status));

  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].timeout_seconds, 10u);
  EXPECT_EQ(status.scsi_status, platform::kScsiCheckCondition);
  // The first attempt's general failure is gone, because the second one reached the device.
  EXPECT_EQ(uint32_t{status.windows_error}, 0u);

  state_->fallback = ScriptedAnswer{0, 0, {}};
  // Marker values that no answer here produces, so finding them again proves that success writes
  // nothing.
  status.scsi_status = 0x77;
  status.windows_error = 1234;
  EXPECT_TRUE(tepf.Switch(drive_, CZeTepfModule::kRunDownloadedModule, &status));
  EXPECT_EQ(status.scsi_status, 0x77);
  EXPECT_EQ(uint32_t{status.windows_error}, 1234u);
}

}  // namespace
}  // namespace ze
