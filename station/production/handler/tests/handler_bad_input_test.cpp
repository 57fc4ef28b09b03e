// Input a handler should never send, and input that comes in pieces, on every family and
// transport: each gives its log line, keeps the last good message and lets the next one in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "handler_rig.h"

namespace station::handler::testing {
namespace {

struct BadInputCase {
  std::string name;
  std::string bytes;
  // Bytes written at first; the rest comes when the station waits for it.
  size_t split_at = 0;
  // The handler hangs up when the station waits for more.
  bool hang_up = false;
  std::string line;            // level 8; empty: none awaited
  std::string stream_line;     // level 8, on a stream after `line` (its rest), not in server mode
  std::vector<int> events;     // raised by the bytes (repeated disconnections counted once)
  std::string start = "1100";  // the start parameter afterwards
  bool exact_line = false;     // `line` is the whole text
  // The line depends on the bytes waiting when the message was announced: on a connection of its
  // own (server mode) the message may still be on its way then, and only the head is certain.
  bool counted = false;
};

int StartEvent(Family family) {
  return family == Family::kHt3309 ? CHT3309Handler::kEventStartTest : 3;
}

uint32_t BufferSize(Family family) {
  return family == Family::kHt3312 ? 128 : 512;
}

std::vector<BadInputCase> CasesOf(Family family) {
  const bool ht3312 = family == Family::kHt3312;
  const int start = StartEvent(family);
  const std::vector<int> malformed =
      ht3312 ? std::vector<int>{kEventMalformed} : std::vector<int>{};
  const std::string not_plus = "Got error format of msg(last byte is not '+'): ";
  const size_t head = ht3312 ? 6 : family == Family::kHt3309 ? 10 : 11;
  std::vector<BadInputCase> cases;
  auto add = [&](const char* name, const std::string& bytes) -> BadInputCase& {
    cases.push_back({});
    cases.back().name = name;
    cases.back().bytes = bytes;
    return cases.back();
  };

  BadInputCase* c = &add("SplitInTheRest", "@START_TEST 0110+");
  c->split_at = 14;
  c->events = {start};
  c->start = "0110";
  c = &add("SplitInTheHead", "@START_TEST 0110+");
  c->split_at = 4;
  c->events = {start};
  c->start = "0110";
  // The rest behind the head may be 64 bytes long with its '+', no more.
  const std::string parameter(64 - (12 - head) - 1, '1');
  c = &add("LongestStart", "@START_TEST " + parameter + "+");
  c->events = {start};
  c->start = parameter;
  const std::string too_long = "@START_TEST " + std::string(70, '1') + "+";
  c = &add("StartPastItsMaximum", too_long);
  c->line = not_plus + too_long.substr(0, head + 64);
  c->exact_line = true;
  c->stream_line = "Get first byte is '1',not '@'";
  c->events = malformed;
  if (!ht3312) {
    const std::string keyword = family == Family::kHt3309 ? "@AUTO_DOWNLOAD " : "@DOWNLOAD_INI ";
    const std::string name = keyword + std::string(300, 'a') + "+";
    c = &add("DownloadPastItsMaximum", name);
    c->line = not_plus + name.substr(0, head + 256);
    c->exact_line = true;
    c->stream_line = "Get first byte is 'a',not '@'";
  }
  c = &add("Garbage", "\x01\x02zz@START_TEST 0110+");
  c->line = "Get first byte is '\\x01',not '@'";
  c = &add("ZeroInside", std::string("@START_TEST 11\0 00+", 19));
  c->line = not_plus + "@START_TEST 11";
  c->exact_line = true;
  c->events = malformed;
  c = &add("LoneAt", "@");
  c->line = "Got error format of msg(@)";
  c->exact_line = true;
  c->events = malformed;
  // An unknown message is read no further than its buffer, and logged whole.
  const std::string unknown = "@HELLO_WORLD " + std::string(600, 'b') + "+";
  c = &add("UnknownLongerThanTheBuffer", unknown);
  c->line = "This msg is what?:" + unknown.substr(0, BufferSize(family) - 1);
  c->exact_line = true;
  c->stream_line = "Get first byte is 'b',not '@'";
  c->counted = true;
  c = &add("HangUpMidMessage", "@START_TE");
  c->hang_up = true;
  if (ht3312) {
    // The short head is complete: the rest's read ends with the link.
    c->line = not_plus + "@START_TE";
    c->events = {kEventMalformed, kEventDisconnected};
  } else {
    c->line = "disconnect Socket(Got bytes @START_TE)";
    c->events = {kEventDisconnected};
  }
  return cases;
}

std::vector<int> WithoutRepeatedDisconnections(std::vector<int> events) {
  events.erase(std::unique(events.begin(), events.end(),
                           [](int a, int b) { return a == b && a == kEventDisconnected; }),
               events.end());
  return events;
}

class HandlerBadInputTest : public ::testing::TestWithParam<std::tuple<Family, Transport>> {};

TEST_P(HandlerBadInputTest, EachCase) {
  const auto [family, transport] = GetParam();
  const int start = StartEvent(family);
  for (const BadInputCase& c : CasesOf(family)) {
    SCOPED_TRACE(c.name);
    HandlerRig rig(family, transport);
    ASSERT_TRUE(rig.ok());
    rig.Write("@START_TEST 1100+");
    ASSERT_TRUE(rig.recorder().WaitFor(1));
    rig.EndMessage();

    const std::string first = c.split_at > 0 ? c.bytes.substr(0, c.split_at) : c.bytes;
    if (c.split_at > 0) {
      const std::string rest = c.bytes.substr(c.split_at);
      rig.clock().AtNextSleep([&rig, rest] { rig.Write(rest); });
    }
    if (c.hang_up) rig.clock().AtNextSleep([&rig] { rig.HangUp(); });
    rig.Write(first);

    int line = -1;
    if (!c.line.empty()) {
      const bool head_only = c.counted && rig.server_mode();
      line = rig.WaitForLine(8, head_only ? c.line.substr(0, 28) : c.line);
      ASSERT_GE(line, 0) << c.line;
      if (c.exact_line && !head_only) {
        EXPECT_EQ(rig.Log()[line].text, c.line);
      }
    }
    if (!c.stream_line.empty() && !rig.server_mode()) {
      ASSERT_GE(rig.WaitForLine(8, c.stream_line, line), 0) << c.stream_line;
    }
    std::vector<int> expected{start};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    ASSERT_TRUE(rig.recorder().WaitFor(expected.size()));
    EXPECT_EQ(rig.handler().GetStartTestParam(), c.start);

    if (c.hang_up) {
      rig.transport().Close();  // every event has been raised when it returns
    } else {
      rig.EndMessage();
      rig.Write("@START_TEST 1+");
      expected.push_back(start);
      ASSERT_TRUE(rig.recorder().WaitFor(expected.size()));
      EXPECT_EQ(rig.handler().GetStartTestParam(), "1");
    }
    EXPECT_EQ(WithoutRepeatedDisconnections(rig.recorder().events()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndTransports, HandlerBadInputTest,
                         ::testing::Combine(::testing::Values(Family::kEmax, Family::kEmaxSorting,
                                                              Family::kHt3309, Family::kHt3312),
                                            ::testing::Values(Transport::kTcp, Transport::kPty)),
                         [](const auto& info) {
                           return std::string(FamilyName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == Transport::kTcp ? "Tcp" : "Pty");
                         });

}  // namespace
}  // namespace station::handler::testing
