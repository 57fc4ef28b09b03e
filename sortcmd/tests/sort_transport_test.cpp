#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "sort_test_support.h"
#include "sortcmd/sort_transport.h"

namespace sortcmd {
namespace {

using platform::DataDirection;
using platform::testing::ScriptedAnswer;
using testing::ErrorOf;
using testing::FailingDevice;
using testing::SortFixture;
using testing::StatusOf;
using testing::Untouched;
namespace error = platform::error;

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kScsiBusy = 0x08;
constexpr uint8_t kReservationConflict = 0x18;

// How the executor ends a request whose attempts keep failing, with no handler.
struct RetryCase {
  std::string name;
  uint32_t error;
  int attempts;
  size_t waits;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
  *os << c.name;
}

class RetryTest : public ::testing::TestWithParam<RetryCase> {
 protected:
  platform::testing::InstalledFakeClock clock_;
};

// A request the executor gives up on is a failure with the status and error of its last
// attempt, also when the attempts are used up.
TEST_P(RetryTest, FailingAttemptsEndInFailureWithTheirStatusAndError) {
  const RetryCase& c = GetParam();
  int attempts = 0;
  HANDLE drive =
      platform::AdoptDrive(std::make_unique<FailingDevice>(&attempts, kScsiBusy, c.error));
  CSortContext* context = SORT_Initialize();
  SortErrorInfo info = Untouched();
  EXPECT_EQ(SORT_FlashPowerCtrl(context, drive, 1, &info), 0);
  EXPECT_EQ(attempts, c.attempts);
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>(c.waits, kSortRetryDelayMs));
  // Five bytes: the status, then the error from the second byte on.
  EXPECT_EQ(testing::BytesOf(info),
            (std::array<uint8_t, 5>{kScsiBusy, static_cast<uint8_t>(c.error), 0, 0, 0}));
  SORT_Destroy(context);
  platform::CloseDrive(drive);
}

INSTANTIATE_TEST_SUITE_P(
    Executor, RetryTest,
    ::testing::Values(RetryCase{"SemaphoreTimeoutEndsAtOnce", error::kSemTimeout, 1, 0},
                      RetryCase{"OtherErrorsAreTriedAHundredTimes", error::kGenFailure, 100, 99}),
    [](const auto& info) { return info.param.name; });

// A handler decides alone: 1 tries again (after a wait) with the handle it stored, 0 ends the
// request; a semaphore time-out gets no special treatment.
struct HandlerLog {
  std::vector<int> attempts;
  std::vector<uint32_t> errors;
  std::vector<HANDLE> handles;
  HANDLE replacement = nullptr;
  int continue_until = 0;  // answers 1 for attempts below this
};

int RecordingHandler(HANDLE* device, uint32_t windows_error, int attempt, void* context) {
  auto* log = static_cast<HandlerLog*>(context);
  log->attempts.push_back(attempt);
  log->errors.push_back(windows_error);
  log->handles.push_back(*device);
  if (log->replacement != nullptr) *device = log->replacement;
  return attempt < log->continue_until ? 1 : 0;
}

TEST(SortHandlerTest, HandlerReturningZeroEndsTheRequestAfterOneAttempt) {
  platform::testing::InstalledFakeClock clock;
  int attempts = 0;
  HANDLE drive = platform::AdoptDrive(
      std::make_unique<FailingDevice>(&attempts, kScsiBusy, error::kGenFailure));
  CSortContext* context = SORT_Initialize();
  HandlerLog log;
  ASSERT_EQ(SORT_RegisterSCSIExceptionHandler(context, RecordingHandler, &log), 1);
  SortErrorInfo info = Untouched();
  EXPECT_EQ(SORT_LedCtrl(context, drive, 1, 2, &info), 0);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(clock->sleeps().empty());
  EXPECT_EQ(log.attempts, std::vector<int>{0});
  EXPECT_EQ(log.errors, std::vector<uint32_t>{error::kGenFailure});
  EXPECT_EQ(StatusOf(info), kScsiBusy);
  EXPECT_EQ(ErrorOf(info), error::kGenFailure);
  SORT_Destroy(context);
  platform::CloseDrive(drive);
}

TEST(SortHandlerTest, HandleSwappedByTheHandlerTakesTheNextAttempt) {
  platform::testing::InstalledFakeClock clock;
  int failed = 0;
  // The first drive times out (no special treatment under a handler); the handler reopens.
  HANDLE broken =
      platform::AdoptDrive(std::make_unique<FailingDevice>(&failed, kScsiBusy, error::kSemTimeout));
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE reopened = platform::testing::OpenRecordingDrive(state);
  CSortContext* context = SORT_Initialize();
  HandlerLog log;
  log.replacement = reopened;
  log.continue_until = 1;
  ASSERT_EQ(SORT_RegisterSCSIExceptionHandler(context, RecordingHandler, &log), 1);
  SortErrorInfo info = Untouched();
  EXPECT_EQ(SORT_FlashPowerCtrl(context, broken, 0, &info), 1);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(log.handles, std::vector<HANDLE>{broken});
  ASSERT_EQ(state->requests.size(), 1u);
  EXPECT_EQ(state->requests[0].cdb[2], 2);
  EXPECT_EQ(clock->sleeps(), std::vector<uint32_t>{kSortRetryDelayMs});
  EXPECT_EQ(ErrorOf(info), ErrorOf(Untouched()));
  SORT_Destroy(context);
  platform::CloseDrive(broken);
  platform::CloseDrive(reopened);
}

class SortTransportTest : public SortFixture {};

// What reaches the driver: time-out 0 as 10 s, target id 1, the context's time-out otherwise,
// the block with its tag, and the data phase of the command's direction.
TEST_F(SortTransportTest, RequestCarriesDefaultsBlockAndDirection) {
  std::vector<uint8_t> pattern(0x1234, 0x5A);
  SortTransferBuffer buffer{static_cast<uint32_t>(pattern.size()), pattern.data()};
  ASSERT_EQ(SORT_SetPattern(context_, drive_, 1, &buffer, nullptr), 1);
  ASSERT_EQ(SORT_SetTimeoutValue(context_, 30), 1);
  ASSERT_EQ(SORT_FlashPowerCtrl(context_, drive_, 1, nullptr), 1);
  ASSERT_EQ(state_->requests.size(), 2u);

  const auto& out = state_->requests[0];
  EXPECT_EQ(out.timeout_seconds, 10u);
  EXPECT_EQ(out.target_id, 1);
  EXPECT_EQ(out.path_id, 0);
  EXPECT_EQ(out.lun, 0);
  EXPECT_EQ(out.cdb_length, 16);
  EXPECT_EQ(out.direction, DataDirection::kOut);
  EXPECT_EQ(out.transfer_length, pattern.size());
  EXPECT_EQ(out.data_out, pattern);
  const std::array<uint8_t, 16> set_pattern = {0xFC, 0,    4, 1, 0,   0,   0,   0,
                                               0x12, 0x34, 0, 0, 'S', 'O', 'R', 'T'};
  EXPECT_EQ(out.cdb, set_pattern);

  // Without data: data-in of length 0, no buffer.
  const auto& none = state_->requests[1];
  EXPECT_EQ(none.timeout_seconds, 30u);
  EXPECT_EQ(none.direction, DataDirection::kIn);
  EXPECT_EQ(none.transfer_length, 0u);
  EXPECT_EQ(none.data, nullptr);
}

// A device that answers anything but GOOD through a driver call that worked has refused the
// command: each command, whatever its data phase, fails after that one attempt with the status and
// error 0, without a wait and without asking the handler (the driver reported no error). A ready
// check refused so is a failure too, and leaves the caller's reply word alone.
class RefusedCommandTest : public SortFixture, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RefusedCommandTest, FailsAtOnceWithTheDeviceStatus) {
  const uint8_t status = GetParam();
  state_->fallback = ScriptedAnswer{0, status, std::vector<uint8_t>(6, 0x11)};
  HandlerLog log;
  log.continue_until = 100;
  ASSERT_EQ(SORT_RegisterSCSIExceptionHandler(context_, RecordingHandler, &log), 1);
  std::array<uint8_t, 16> bytes{};
  SortTransferBuffer buffer{bytes.size(), bytes.data()};
  const std::vector<std::pair<const char*, std::function<int(SortErrorInfo*)>>> commands = {
      {"data in",
       [&](SortErrorInfo* i) { return SORT_GetParameter(context_, drive_, &buffer, i); }},
      {"data out",
       [&](SortErrorInfo* i) { return SORT_SetParameter(context_, drive_, &buffer, i); }},
      {"no data", [&](SortErrorInfo* i) { return SORT_FlashPowerCtrl(context_, drive_, 1, i); }},
      {"ready check", [&](SortErrorInfo* i) {
         uint32_t reply = 0xCAFEF00D;
         const int busy = SORT_CheckReady(context_, drive_, &reply, i);
         EXPECT_EQ(reply, 0xCAFEF00Du);
         return busy;
       }}};
  for (const auto& [what, send] : commands) {
    SCOPED_TRACE(what);
    const size_t sent = state_->requests.size();
    SortErrorInfo info = Untouched();
    EXPECT_EQ(send(&info), 0);
    EXPECT_EQ(state_->requests.size(), sent + 1);
    EXPECT_EQ(testing::BytesOf(info), (std::array<uint8_t, 5>{status, 0, 0, 0, 0}));
  }
  EXPECT_TRUE(log.attempts.empty());
  EXPECT_TRUE(clock_->sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Status, RefusedCommandTest,
                         ::testing::Values(kCheckCondition, kScsiBusy, kReservationConflict));

// Which executor each command uses: the four that send a table or block out, data in for the
// rest.
TEST_F(SortTransportTest, DataOutOnlyForTheFourSendingCommands) {
  std::vector<uint8_t> bytes(16, 1);
  SortTransferBuffer buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  SORT_SetParameter(context_, drive_, &buffer, nullptr);
  SORT_SetPattern(context_, drive_, 0, &buffer, nullptr);
  SORT_SetTable(context_, drive_, 0, 5, 0, &buffer, nullptr);
  SORT_SetBadColumn(context_, drive_, 0, 0, 0, &buffer, nullptr);
  SORT_GetParameter(context_, drive_, &buffer, nullptr);
  SORT_GetResult(context_, drive_, 1, &buffer, nullptr);
  SORT_SortingOperation(context_, drive_, 1, 0, 0, 1, 0, 16, 0, &buffer, nullptr);
  SORT_FullReadOperation(context_, drive_, 1, 0, 0, 0, 0, &buffer, nullptr);
  SORT_GetBadColumn(context_, drive_, 0, 0, &buffer, nullptr);
  ASSERT_EQ(state_->requests.size(), 9u);
  for (size_t i = 0; i < state_->requests.size(); ++i) {
    EXPECT_EQ(state_->requests[i].direction, i < 4 ? DataDirection::kOut : DataDirection::kIn)
        << "request " << i;
    EXPECT_EQ(state_->requests[i].transfer_length, bytes.size()) << "request " << i;
  }
}

// The ready check: 1 while busy (first reply byte not 0), 0 when ready; the reply word is
// written on success only, and a failed command is 0 with its error.
TEST_F(SortTransportTest, CheckReadyAnswersByTheFirstReplyByte) {
  state_->script = {ScriptedAnswer{0, 0, {1, 0, 0x34, 0x12}}, ScriptedAnswer{0, 0, {0, 0, 0, 0}},
                    ScriptedAnswer{0, 0, {1}}, ScriptedAnswer{error::kSemTimeout}};
  uint32_t reply = 0xFFFFFFFF;
  EXPECT_EQ(SORT_CheckReady(context_, drive_, &reply, nullptr), 1);
  EXPECT_EQ(reply, 0x12340001u);
  EXPECT_EQ(SORT_CheckReady(context_, drive_, &reply, nullptr), 0);
  EXPECT_EQ(reply, 0u);
  EXPECT_EQ(SORT_CheckReady(context_, drive_, nullptr, nullptr), 1);
  SortErrorInfo info = Untouched();
  reply = 0xABCD;
  EXPECT_EQ(SORT_CheckReady(context_, drive_, &reply, &info), 0);
  EXPECT_EQ(reply, 0xABCDu);
  EXPECT_EQ(ErrorOf(info), error::kSemTimeout);
  ASSERT_EQ(state_->requests.size(), 4u);
  EXPECT_EQ(state_->requests[0].transfer_length, 4u);
  EXPECT_EQ(state_->requests[0].cdb[2], 8);
}

// The version query reads four bytes into the caller's buffer; the read-retry simulation sends
// the ready check's code without data.
TEST_F(SortTransportTest, VersionAndReadRetrySimulation) {
  state_->script = {ScriptedAnswer{0, 0, {1, 2, 3, 4, 5, 6}}};
  std::array<uint8_t, 6> version = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(SORT_GetVersion(context_, drive_, version.data(), nullptr), 1);
  EXPECT_EQ(version, (std::array<uint8_t, 6>{1, 2, 3, 4, 0xAA, 0xAA}));
  EXPECT_EQ(SORT_ReadRetrySimulation(context_, drive_, nullptr), 1);
  ASSERT_EQ(state_->requests.size(), 2u);
  EXPECT_EQ(state_->requests[0].cdb[2], 0xFF);
  EXPECT_EQ(state_->requests[1].cdb[2], 8);
  EXPECT_EQ(state_->requests[1].transfer_length, 0u);
}

// Arguments that cannot be sent fail without reaching the drive: a data phase without a buffer,
// a start block that would spill into the option bits, a version query without its buffer.
TEST_F(SortTransportTest, UnsendableCommandsFailWithInvalidParameter) {
  SortTransferBuffer no_data{512, nullptr};
  SortErrorInfo info = Untouched();
  EXPECT_EQ(SORT_GetResult(context_, drive_, 1, &no_data, &info), 0);
  EXPECT_EQ(ErrorOf(info), error::kInvalidParameter);
  info = Untouched();
  EXPECT_EQ(SORT_SortingOperation(context_, drive_, 1, 0, 0, 1, 0, 1, 0x4000, nullptr, &info), 0);
  EXPECT_EQ(ErrorOf(info), error::kInvalidParameter);
  info = Untouched();
  EXPECT_EQ(SORT_GetVersion(context_, drive_, nullptr, &info), 0);
  EXPECT_EQ(ErrorOf(info), error::kInvalidParameter);
  EXPECT_TRUE(state_->requests.empty());
}

// A null drive handle fails at once and leaves the error record alone.
TEST_F(SortTransportTest, NullDeviceFailsWithoutTouchingTheErrorRecord) {
  SortErrorInfo info = Untouched();
  EXPECT_EQ(SORT_FlashPowerCtrl(context_, nullptr, 1, &info), 0);
  EXPECT_EQ(SORT_SetBadColumn(context_, nullptr, 0, 0, 0, nullptr, &info), 0);
  EXPECT_EQ(StatusOf(info), StatusOf(Untouched()));
  EXPECT_EQ(ErrorOf(info), ErrorOf(Untouched()));
  EXPECT_TRUE(state_->requests.empty());
}

}  // namespace
}  // namespace sortcmd
