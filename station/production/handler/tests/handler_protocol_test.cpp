// Each family's messages from a scripted handler over TCP and a serial port: the events raised,
// the parameters kept and the log lines written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "handler_rig.h"

namespace station::handler::testing {
namespace {

// One row of the table: the messages written in order and what must be seen afterwards. Fields
// left out of a row take their defaults, so a row for a refused message also asks that no start
// parameter is there.
struct ProtocolCase {
  const char* name;
  Family family;
  std::vector<std::string> messages;
  // The complete list in order, not a selection: an additional event fails the case.
  std::vector<int> events;
  // The line the case waits for (level, start of its text); null: the events are enough.
  uint32_t level = 0;
  const char* line = nullptr;
  // A line that stands before it.
  const char* line_before = nullptr;
  // The last event (or the line) comes this long after the first write.
  uint64_t delay_ms = 0;
  // The start parameter and the download name after the messages.
  const char* start = "";
  // Compared only for the families with a download name, so a Ht3312 row has no use for it.
  const char* download = "";
};

// Event numbers belong to a family: 3 is the start for three of them, but the download for Ht3309,
// whose start is 4.
const ProtocolCase kProtocolCases[] = {
    {"EmaxStart",
     Family::kEmax,
     {"@START_TEST 1100+"},
     {3},
     1,
     "Got Msg : @START_TEST 1100+",
     nullptr,
     0,
     "1100"},
    {"EmaxSiteField",
     Family::kEmax,
     {"@START_TEST 00 1111+"},
     {},
     8,
     "Got Msg Format error: @START_TEST 00 1111+"},
    {"EmaxNoPlus",
     Family::kEmax,
     {"@START_TEST 1100"},
     {},
     8,
     "Got error format of msg(last byte is not '+'): @START_TEST 1100",
     nullptr,
     5000},
    {"EmaxDownload",
     Family::kEmax,
     {"@DOWNLOAD_INI set2.dat+"},
     {4},
     1,
     "Got Msg : @DOWNLOAD_INI set2.dat+",
     nullptr,
     0,
     "",
     "set2.dat"},
    {"EmaxStop",
     Family::kEmax,
     {"@STOP_TEST+"},
     {5},
     1,
     "Start Timer with waiting 5 seconds to notice server",
     "Got Msg : @STOP_TEST+",
     5000},
    {"EmaxNotAt", Family::kEmax, {"X@START_TEST 1100+"}, {}, 8, "Get first byte is 'X',not '@'"},
    {"EmaxUnknown",
     Family::kEmax,
     {"@HELLO_WORLD 12+"},
     {},
     8,
     "This msg is what?:@HELLO_WORLD 12+"},
    {"SortingStart",
     Family::kEmaxSorting,
     {"@START_TEST 1101101+"},
     {3},
     0,
     nullptr,
     nullptr,
     0,
     "1101101"},
    {"SortingStop",
     Family::kEmaxSorting,
     {"@STOP_TEST+"},
     {5},
     1,
     "Start Timer with waiting 5 seconds to notice server",
     "Got Msg : @STOP_TEST+",
     5000},
    {"Ht3309Download",
     Family::kHt3309,
     {"@AUTO_DOWNLOAD set2.dat+"},
     {3},
     0,
     nullptr,
     nullptr,
     0,
     "",
     "set2.dat"},
    // The reset becomes the kept message: no start parameter after it.
    {"Ht3309StartThenReset",
     Family::kHt3309,
     {"@START_TEST 1100+", "@RESET_HUB+"},
     {4, 6},
     1,
     "Got Msg : @RESET_HUB+"},
    {"Ht3309Start", Family::kHt3309, {"@START_TEST 1100+"}, {4}, 0, nullptr, nullptr, 0, "1100"},
    {"Ht3309TimeOutKeepsTheStart",
     Family::kHt3309,
     {"@START_TEST 1100+", "@TIME_OUT+"},
     {4, 5},
     1,
     "Start Timer with waiting 5 seconds to notice server",
     "Got Msg : @TIME_OUT+",
     5000,
     "1100"},
    {"Ht3309NoPlus",
     Family::kHt3309,
     {"@START_TEST 1100"},
     {},
     8,
     "Got error format of msg(last byte is not '+'): @START_TEST 1100"},
    {"Ht3309ResetWithoutPlus",
     Family::kHt3309,
     {"@RESET_HUBX"},
     {},
     8,
     "Got error format of msg(last byte is not '+'): @RESET_HUBX"},
    // Only the head is certain: on a connection of its own the rest may still be on its way when
    // the count of waiting bytes is taken.
    {"Ht3309Unknown", Family::kHt3309, {"@WHAT_IS_IT+"}, {}, 8, "This msg is what?:@WHAT_IS_I"},
    {"Ht3312Start",
     Family::kHt3312,
     {"@START_TEST 1100+"},
     {3},
     1,
     "Got Msg : @START_TEST 1100+",
     nullptr,
     0,
     "1100"},
    {"Ht3312NoPlus",
     Family::kHt3312,
     {"@START_TEST 1100"},
     {0},
     8,
     "Got error format of msg(last byte is not '+'): @START_TEST 1100",
     nullptr,
     5000},
    {"Ht3312Messages",
     Family::kHt3312,
     {"@LANTest+", "@TIME_OUT+", "@CLOSE_AP+", "@RESET_HUB+"},
     {4, 5, 6, 7},
     1,
     "Got Msg : @RESET_HUB+",
     "Start Timer with waiting 5 seconds"},
    {"Ht3312ShortHead",
     Family::kHt3312,
     {"@ST"},
     {0},
     8,
     "Got error format of msg(@ST)",
     nullptr,
     5000},
    {"Ht3312BadLanTest",
     Family::kHt3312,
     {"@LANTexx+"},
     {},
     8,
     "Got error format of msg : @LANTexx+"},
    {"Ht3312TimeOutWithoutPlus",
     Family::kHt3312,
     {"@TIME_OUTX"},
     {},
     8,
     "Got error format of msg (last byte is not '+'): @TIME_OUTX"},
};

class HandlerProtocolTest : public ::testing::TestWithParam<Transport> {};

// Runs each row on a rig of its own, so no kept message or log line passes from one row to the
// next. After the messages it waits for the events and the line, then compares order, timing and
// parameters, and at last sends one more start message to show that the link still receives.
TEST_P(HandlerProtocolTest, MessagesOfEachFamily) {
  for (const ProtocolCase& c : kProtocolCases) {
    SCOPED_TRACE(c.name);
    HandlerRig rig(c.family, GetParam());
    ASSERT_TRUE(rig.ok());
    // Taken before the first write, so the times measured below include the whole receive.
    const uint64_t start = platform::TickCountMs();
    for (const std::string& message : c.messages) {
      rig.Write(message);
      // In server mode one connection carries one message; the last one stays open.
      if (&message != &c.messages.back()) rig.EndMessage();
    }
    // For a refused message the count is 0, and the line below is what the case waits for.
    ASSERT_TRUE(rig.recorder().WaitFor(c.events.size()));
    int line = -1;
    if (c.line != nullptr) {
      line = rig.WaitForLine(c.level, c.line);
      ASSERT_GE(line, 0) << c.line;
    }
    if (c.line_before != nullptr) {
      // Looked for at level 1 whatever the row's own level. In Ht3312Messages it is the end of the
      // wait in the second message, which must stand before the line of the fourth.
      const int before = FindLine(rig.Log(), 1, c.line_before);
      EXPECT_GE(before, 0);
      EXPECT_LT(before, line);
    }
    const uint64_t waited = platform::TickCountMs() - start;
    EXPECT_GE(waited, c.delay_ms);
    // A row may have a delay but no event, such as EmaxNoPlus; then only the time until its line
    // counts. With an event, a delay of 5000 accepts 5000 to 5499 ms after the start.
    if (c.delay_ms > 0 && !c.events.empty()) {
      const uint64_t at = rig.recorder().raised().back().at_ms - start;
      EXPECT_GE(at, c.delay_ms);
      EXPECT_LT(at, c.delay_ms + 500);
    }
    // In Ht3309StartThenReset this is empty although a start came first, because the reset took
    // its place as the kept message.
    EXPECT_EQ(rig.handler().GetStartTestParam(), c.start);
    if (c.family == Family::kHt3309) {
      EXPECT_EQ(rig.as<CHT3309Handler>().GetDownloadName(), c.download);
    } else if (c.family == Family::kEmax || c.family == Family::kEmaxSorting) {
      EXPECT_EQ(rig.as<CEmaxFamilyHandler>().GetDownloadIniName(), c.download);
    }

    // Nothing further was raised, and the link takes the next message.
    rig.EndMessage();
    rig.Write("@START_TEST 1+");
    ASSERT_TRUE(rig.recorder().WaitFor(c.events.size() + 1));
    // Compared once the additional start event is there: an unexpected event raised before it
    // would stand ahead of it in the list and break the match.
    std::vector<int> expected = c.events;
    expected.push_back(c.family == Family::kHt3309 ? CHT3309Handler::kEventStartTest : 3);
    EXPECT_EQ(rig.recorder().events(), expected);
    EXPECT_EQ(rig.handler().GetStartTestParam(), "1");
  }
}

TEST_P(HandlerProtocolTest, TheHandlerClosingTheLinkIsADisconnection) {
  for (Family family : {Family::kEmax, Family::kEmaxSorting, Family::kHt3309, Family::kHt3312}) {
    SCOPED_TRACE(FamilyName(family));
    HandlerRig rig(family, GetParam());
    ASSERT_TRUE(rig.ok());
    rig.CloseLink();
    ASSERT_TRUE(rig.recorder().WaitFor(1));
    // Only the first event is compared, so a disconnection that is raised more than once does not
    // fail the test.
    EXPECT_EQ(rig.recorder().events().front(), kEventDisconnected);
    EXPECT_FALSE(rig.handler().IsConnected());
    EXPECT_FALSE(rig.transport().IsConnected());
  }
}

// Covers the whole suite, including the parameterized tests that are defined further down.
INSTANTIATE_TEST_SUITE_P(Transports, HandlerProtocolTest,
                         ::testing::Values(Transport::kTcp, Transport::kPty), [](const auto& info) {
                           return info.param == Transport::kTcp ? "Tcp" : "Pty";
                         });

TEST_P(HandlerProtocolTest, AnswersReachTheHandler) {
  for (Family family : {Family::kEmax, Family::kEmaxSorting, Family::kHt3309, Family::kHt3312}) {
    SCOPED_TRACE(FamilyName(family));
    HandlerRig rig(family, GetParam());
    ASSERT_TRUE(rig.ok());
    // Both HT families send this answer; the branch for the other two replaces it.
    std::string expected = "@RESET_HUB_ACK+";
    if (family == Family::kHt3309) {
      EXPECT_EQ(rig.as<CHT3309Handler>().SendResetHubAck(), brisa::kLinkDone);
    } else if (family == Family::kHt3312) {
      EXPECT_EQ(rig.as<CHT3312Handler>().SendResetHubAck(), brisa::kLinkDone);
    } else {
      expected = "@DOWNLOAD_INI_DONE 1+";
      EXPECT_EQ(rig.as<CEmaxFamilyHandler>().SendDownloadIniDone(true), brisa::kLinkDone);
    }
    // Reads back as many bytes as the expected answer has, so the comparison shows that its text
    // arrived unchanged.
    EXPECT_EQ(rig.Sent(expected.size()), expected);
  }
}

// Closing the link ends a wait before an event (the window waits for it), and raises nothing.
TEST_P(HandlerProtocolTest, ClosingTheLinkEndsTheWaitBeforeAnEvent) {
  // One family with "@STOP_TEST+" and the two with "@TIME_OUT+" stand for the messages that wait
  // before their event.
  for (Family family : {Family::kEmax, Family::kHt3309, Family::kHt3312}) {
    SCOPED_TRACE(FamilyName(family));
    HandlerRig rig(family, GetParam());
    ASSERT_TRUE(rig.ok());
    // With the clock standing still the five seconds cannot run out, so only the close can end the
    // wait.
    rig.clock().Freeze();
    rig.Write(family == Family::kEmax ? "@STOP_TEST+" : "@TIME_OUT+");
    // This line is written after the checks and before the wait, so the close below meets a
    // message that was already accepted.
    ASSERT_GE(rig.WaitForLine(1, "Got Msg : "), 0);
    rig.transport().Close();
    // Looked up without waiting: the line has to be there by the time Close returns.
    EXPECT_GE(FindLine(rig.Log(), 4, "Link closed while waiting to notice server"), 0);
    // A negative index means that the line is missing. It is written only when a wait runs to its
    // end.
    EXPECT_LT(FindLine(rig.Log(), 1, "Start Timer with waiting"), 0);
    EXPECT_TRUE(rig.recorder().events().empty());
  }
}

// Without a callback a message is checked and logged, but neither kept nor raised.
TEST(HandlerWithoutCallbackTest, LogsButKeepsNothing) {
  HandlerRig rig(Family::kHt3312, Transport::kTcp);
  ASSERT_TRUE(rig.ok());
  rig.handler().SetNotify(nullptr, nullptr);
  rig.Write("@START_TEST 1100+");
  ASSERT_GE(rig.WaitForLine(1, "Got Msg : @START_TEST 1100+"), 0);
  // Read directly after the log line, which Receive writes before it looks for a callback.
  EXPECT_EQ(rig.handler().GetKeptMessage(), "");
  EXPECT_EQ(rig.handler().GetStartTestParam(), "");
  EXPECT_TRUE(rig.recorder().events().empty());
}

// The window reads the parameter while the I/O thread keeps the next message: every read is one
// whole message's parameter.
TEST(HandlerParameterTest, ReadsWhileMessagesArriveAreWhole) {
  HandlerRig rig(Family::kEmax, Transport::kTcp);
  ASSERT_TRUE(rig.ok());
  const std::string kShort = "1100";
  // The two parameters differ in length, so a mix of both would show. Sixty characters still fit:
  // behind an eleven-byte head the rest is 1 + 60 + 1 = 62 bytes, below the limit of 64.
  const std::string kLong(60, '1');
  constexpr int kMessages = 100;
  std::atomic<bool> done{false};
  // Only the reader thread writes to it, and it is looked at after the join, so it needs no lock.
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (!done.load()) {
      const std::string parameter = rig.handler().GetStartTestParam();
      // An empty answer is allowed, since the reader starts before the first message has been
      // kept.
      if (!parameter.empty() && parameter != kShort && parameter != kLong) {
        torn.push_back(parameter);
      }
    }
  });
  for (int i = 0; i < kMessages; ++i) {
    rig.Write("@START_TEST " + (i % 2 == 0 ? kShort : kLong) + "+");
  }
  // The result is stored and checked after the join: an ASSERT here would leave the function with
  // the thread still joinable, which ends the program.
  const bool all = rig.recorder().WaitFor(kMessages);
  done = true;
  reader.join();
  EXPECT_TRUE(all);
  // The streamed part is evaluated only on a failure, and then the list has a first element.
  EXPECT_TRUE(torn.empty()) << torn.front();
  // The last message has the odd index 99, so it carries the long parameter.
  EXPECT_EQ(rig.handler().GetStartTestParam(), kLong);
}

TEST(HandlerParameterTest, BeforeAnyMessage) {
  CEmaxHandler emax;
  EXPECT_EQ(emax.GetStartTestParam(), "");
  // The call above found no kept message and so left the stored parameter alone: this is still the
  // value from construction.
  EXPECT_EQ(emax.GetParameter(), "00000000");
  EXPECT_EQ(emax.GetDownloadIniName(), "");
  CHT3309Handler ht3309;
  EXPECT_EQ(ht3309.GetParameter(), "");
  // The link time-out belongs to the family and can be read without a link.
  EXPECT_EQ(ht3309.LinkTimeoutMs(), 5000u);
  EXPECT_EQ(emax.LinkTimeoutMs(), 10000u);
}

}  // namespace
}  // namespace station::handler::testing
