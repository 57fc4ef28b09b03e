// The receive steps' failures that a real transport seldom shows, on a scripted link: no link,
// nothing waiting, a first byte or a head that does not come, and fixed rests cut short.
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "handler_rig.h"
#include "station/handler/testing/scripted_link.h"

namespace station::handler::testing {
namespace {

using Step = ScriptedLink::Step;

// One scripted arrival and what the handler must make of it. The members after `steps` have
// defaults, so a row may stop early: FirstByteFails ends at its empty event list, which leaves
// `level` at 0 and so demands that no line is logged.
struct ReceiveCase {
  const char* name;
  Family family;
  // What the handler can read before `steps` take effect. RestLost offers the six bytes of @TIME_
  // and then a hang-up, and its expected line quotes exactly those six.
  std::string bytes;
  std::deque<Step> steps;
  // Handed to LinkArrival unchanged. Only the Hangup row uses another value than kLinkDone; the
  // other rows fail later, while bytes are being read.
  brisa::LinkState state = brisa::kLinkDone;
  // Compared as a whole and in order, so an empty list means that no event may be raised.
  std::vector<int> events;
  uint32_t level = 0;  // with `line`, the whole text of the last line; 0: no line at all
  const char* line = "";
};

// The table is built on the first call and lives until the program ends, so the references taken
// by the loop in EachCase stay valid.
const std::vector<ReceiveCase>& Cases() {
  // The same script can end differently by family: @STA followed by a failing read gives HT3309 a
  // disconnect event and a level 8 line, but EMAX neither. In the last row the logged text stops
  // after the six characters of @HELLO, leaving the seven of _WORLD+ unread.
  static const std::vector<ReceiveCase> cases = {
      {"Hangup", Family::kEmax, "", {}, brisa::kLinkDisconnected, {kEventDisconnected}},
      {"EmaxNothingWaiting",
       Family::kEmax,
       "",
       {},
       brisa::kLinkDone,
       {},
       4,
       "GetBytesReceived is zero"},
      {"NoFirstByte",
       Family::kHt3312,
       "",
       {},
       brisa::kLinkDone,
       {kEventNoFirstByte},
       8,
       "Timeout for Get first byte."},
      {"Ht3309NoFirstByte",
       Family::kHt3309,
       "",
       {},
       brisa::kLinkDone,
       {kEventNoFirstByte},
       8,
       "Timeout for Get first byte."},
      {"LostBeforeTheFirstByte",
       Family::kHt3312,
       "",
       {{Step::kHangUp, ""}},
       brisa::kLinkDone,
       {kEventDisconnected},
       8,
       "disconnect Socket"},
      {"FirstByteFails", Family::kHt3309, "", {{Step::kFail, ""}}, brisa::kLinkDone, {}},
      {"Ht3309HeadFails",
       Family::kHt3309,
       "@STA",
       {{Step::kFail, ""}},
       brisa::kLinkDone,
       {kEventDisconnected},
       8,
       "What's happen(Got bytes @STA)?"},
      {"EmaxHeadFails", Family::kEmax, "@STA", {{Step::kFail, ""}}, brisa::kLinkDone, {}},
      {"Ht3312LanTestShort",
       Family::kHt3312,
       "@LANTe",
       {},
       brisa::kLinkDone,
       {},
       8,
       "Got error format of msg from @LANTest(@LANTe)"},
      {"Ht3312TimeOutShort",
       Family::kHt3312,
       "@TIME_O",
       {},
       brisa::kLinkDone,
       {},
       8,
       "Got error format of msg from @TIME_OUT(@TIME_O)"},
      {"Ht3312CloseApShort",
       Family::kHt3312,
       "@CLOSE_",
       {},
       brisa::kLinkDone,
       {},
       8,
       "Got error format of msg from @CLOSE_AP(@CLOSE_)"},
      {"Ht3312ResetShort",
       Family::kHt3312,
       "@RESET_H",
       {},
       brisa::kLinkDone,
       {},
       8,
       "Got error format of @RESET_HUB(@RESET_H)"},
      {"Ht3309ResetShort",
       Family::kHt3309,
       "@RESET_HUB",
       {},
       brisa::kLinkDone,
       {},
       8,
       "Got error format of @RESET_HUB(@RESET_HUB)"},
      {"RestLost",
       Family::kHt3312,
       "@TIME_",
       {{Step::kHangUp, ""}},
       brisa::kLinkDone,
       {kEventDisconnected},
       8,
       "disconnect Socket(Got bytes @TIME_)"},
      {"Ht3312ResetAccepted",
       Family::kHt3312,
       "@RESET_HUB+",
       {},
       brisa::kLinkDone,
       {CHT3312Handler::kEventResetHub},
       1,
       "Got Msg : @RESET_HUB+"},
      // The count cannot be told: an unknown message's rest stays unread.
      {"UnknownWithoutACount",
       Family::kHt3312,
       "@HELLO_WORLD+",
       {},
       brisa::kLinkDone,
       {},
       8,
       "This msg is what?:@HELLO"},
  };
  return cases;
}

class HandlerReceiveStepsTest : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so every test starts with an empty log
  // folder. The stepping clock advances on each sleep, so the time-out rows need no long real
  // wait.
  StationScope scope_;
};

TEST_F(HandlerReceiveStepsTest, EachCase) {
  for (const ReceiveCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto handler = MakeHandler(c.family);
    ScriptedLink link;
    EventRecorder recorder;
    // Attaching the link also switches the handler's log on, so this has to come before the
    // arrival or the expected lines would not be written.
    handler->SetLinkIO(&link);
    handler->SetNotify(&EventRecorder::Notify, &recorder);
    // The last argument is picked by the row's name: renaming UnknownWithoutACount in the table
    // alone would silently change its script.
    link.Arrive(c.bytes, c.steps, std::string(c.name) == "UnknownWithoutACount");
    // The families share log files: the lines of this case are those it added.
    const size_t before = ReadLog(handler->log().CurrentFilePath()).size();
    // Called directly on the test's thread, so events and log are read straight afterwards without
    // the recorder's WaitFor.
    handler->LinkArrival(&link, c.state);
    EXPECT_EQ(recorder.events(), c.events);
    std::vector<LogLine> log = ReadLog(handler->log().CurrentFilePath());
    // Drops the lines of earlier rows. With three lines before and four now, one is left; without
    // this a row expecting silence would fail on its predecessors' lines.
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.level == 0) {
      // The streamed text is evaluated only when the check fails, that is when the log has a line,
      // so front() is never called on an empty vector.
      EXPECT_TRUE(log.empty()) << log.front().text;
    } else {
      // An assertion, since back() on an empty vector is undefined; it ends the whole test, so
      // later rows do not run. Only the last line is compared, and a row may log others before it.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().level, c.level);
      EXPECT_EQ(log.back().text, c.line);
    }
  }
}

// With no link attached nothing has switched the log on, so the test does it by hand. The folder
// is new, so the log must hold exactly one line and no earlier count is needed.
TEST_F(HandlerReceiveStepsTest, WithoutALink) {
  CEmaxHandler emax;
  emax.log().EnableLLog(true);
  emax.LinkArrival(nullptr, brisa::kLinkDone);
  const std::vector<LogLine> log = ReadLog(emax.log().CurrentFilePath());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, 4u);
  EXPECT_EQ(log[0].text, "Link IO is NULL");
}

TEST_F(HandlerReceiveStepsTest, ServerAcceptFailures) {
  const struct {
    const char* name;
    bool server;
    brisa::LinkState state;
    // Decides whether SetNotify is called. The two lost rows differ only here: without a callback
    // a lost connection gives neither an event nor a line.
    bool callback;
    std::vector<int> events;
    const char* line;  // level 4; null: none
  } kCases[] = {
      {"NoServer", false, brisa::kLinkDone, true, {}, "SerVerAcceptIO IO is NULL"},
      {"Lost",
       true,
       brisa::kLinkDisconnected,
       true,
       {kEventDisconnected},
       "SerVerAcceptIO IOType is eDISCONNECT"},
      {"LostWithoutCallback", true, brisa::kLinkDisconnected, false, {}, nullptr},
      {"Failed", true, brisa::kLinkRefused, true, {}, "SerVerAcceptIO IOType isn't success"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CHT3309Handler ht3309;
    brisa::ServerAcceptTCP_Win server;
    // The server is attached in every row. NoServer passes null as the argument of AcceptArrival
    // instead, so it is that argument which is tested.
    ht3309.SetAcceptIO(&server);
    EventRecorder recorder;
    if (c.callback) ht3309.SetNotify(&EventRecorder::Notify, &recorder);
    const size_t before = ReadLog(ht3309.log().CurrentFilePath()).size();
    ht3309.AcceptArrival(c.server ? &server : nullptr, c.state);
    EXPECT_EQ(recorder.events(), c.events);
    std::vector<LogLine> log = ReadLog(ht3309.log().CurrentFilePath());
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.line == nullptr) {
      EXPECT_TRUE(log.empty());
    } else {
      // Stricter than EachCase: the failure must add this one line and nothing else.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].level, 4u);
      EXPECT_EQ(log[0].text, c.line);
    }
  }
}

}  // namespace
}  // namespace station::handler::testing
