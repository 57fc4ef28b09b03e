// The answers of each family's link, through a link that records what is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handler_rig.h"
#include "station/handler/testing/scripted_link.h"

namespace station::handler::testing {
namespace {

using RecordingLink = ScriptedLink;

// One answer to send. The test runs each row three times: on a connected link, on one that says it
// is not connected, and on a handler without a link.
struct SendCase {
  const char* name;
  Family family;
  // Takes the base class, so that calls on different handler classes fit in one table.
  std::function<brisa::LinkState(CHandlerLink&)> send;
  // The complete text on the wire, with its closing plus sign. The argument 9001 9900 becomes
  // @TEST_DONE 00 9001 9900+ for EMAX, but has no 00 for sorting.
  const char* text;
  // The line while the link says it is not connected; null: the text is sent anyway.
  const char* not_connected;
  // The level-4 line without a link.
  const char* no_link;
};

// Wraps a member function that takes text; T follows from the member pointer. The downcast is
// unchecked, so the row's family must create an object of type T. Only the pointer `argument` is
// captured, so the text must outlive the table, as string literals do.
template <typename T>
std::function<brisa::LinkState(CHandlerLink&)> Call(brisa::LinkState (T::*send)(const char*),
                                                    const char* argument) {
  return [=](CHandlerLink& link) { return (static_cast<T&>(link).*send)(argument); };
}
// The same for answers without an argument; the number of arguments passed to Call selects the
// overload.
template <typename T>
std::function<brisa::LinkState(CHandlerLink&)> Call(brisa::LinkState (T::*send)()) {
  return [=](CHandlerLink& link) { return (static_cast<T&>(link).*send)(); };
}
// Needed because Call takes only text or nothing. It casts to the shared EMAX base, so one helper
// serves both EMAX families; false is sent as 0 and true as 1.
std::function<brisa::LinkState(CHandlerLink&)> IniDone(bool ok) {
  return [=](CHandlerLink& link) {
    return static_cast<CEmaxFamilyHandler&>(link).SendDownloadIniDone(ok);
  };
}

// The five rows with a null `not_connected` also expect the plain no-link line, while the seven
// that refuse to send name the call in both lines. SendStartDone sends @TEST_DONE, not a text of
// its own.
const SendCase kSendCases[] = {
    {"EmaxTestDone", Family::kEmax, Call(&CEmaxHandler::SendTestDone, "9001 9900"),
     "@TEST_DONE 00 9001 9900+",
     "Call SendTestDone()to send @TEST_DONE 00 9001 9900+,but "
     "!IsConnected()",
     "Call SendTestDone(),but Link IO is NULL"},
    {"SortingTestDone", Family::kEmaxSorting, Call(&CEmaxSortingHandler::SendTestDone, "9001 9900"),
     "@TEST_DONE 9001 9900+", "Call SendTestDone()to send @TEST_DONE 9001 9900+,but !IsConnected()",
     "Call SendTestDone(),but Link IO is NULL"},
    {"EmaxStartTestRes", Family::kEmax, Call(&CEmaxHandler::SendStartTestRes, "0212"),
     "@START_TEST_RES 0212+", "Call SendStartTestRes()to send @START_TEST_RES 0212+",
     "Call SendStartTestRes(),but Link IO is NULL"},
    {"EmaxIniDoneFail", Family::kEmax, IniDone(false), "@DOWNLOAD_INI_DONE 0+", nullptr,
     "Link IO is NULL"},
    {"SortingIniDoneOk", Family::kEmaxSorting, IniDone(true), "@DOWNLOAD_INI_DONE 1+", nullptr,
     "Link IO is NULL"},
    {"Ht3309DownloadOk", Family::kHt3309, Call(&CHT3309Handler::SendDownloadOK), "@DOWNLOADOK+",
     nullptr, "Link IO is NULL"},
    {"Ht3309DownloadFail", Family::kHt3309, Call(&CHT3309Handler::SendDownloadFAIL),
     "@DOWNLOADFAIL+", "Call SendDownloadFAIL()to send @DOWNLOADFAIL+,but !IsConnected()",
     "Call SendDownloadFAIL(),but Link IO is NULL"},
    {"Ht3309TestDone", Family::kHt3309, Call(&CHT3309Handler::SendTestDone, "9800 0000"),
     "@TEST_DONE 9800 0000+", "Call SendTestDone()to send @TEST_DONE 9800 0000+,but !IsConnected()",
     "Call SendTestDone(),but Link IO is NULL"},
    {"Ht3309ResetHubAck", Family::kHt3309, Call(&CHT3309Handler::SendResetHubAck),
     "@RESET_HUB_ACK+", nullptr, "Link IO is NULL"},
    {"Ht3312ResetHubAck", Family::kHt3312, Call(&CHT3312Handler::SendResetHubAck),
     "@RESET_HUB_ACK+", nullptr, "Link IO is NULL"},
    {"Ht3312TestOk", Family::kHt3312, Call(&CHT3312Handler::SendTestOK), "@LANTestOK+",
     "Call SendTestOK()to send @LANTestOK+,but !IsConnected()",
     "Call SendTestOK(),but Link IO is NULL"},
    {"Ht3312StartDone", Family::kHt3312, Call(&CHT3312Handler::SendStartDone, "02FF 0000"),
     "@TEST_DONE 02FF 0000+",
     "Call SendStartDone()to send @TEST_DONE 02FF 0000+,but "
     "!IsConnected()",
     "Call SendStartDone(),but Link IO is NULL"},
};

class HandlerSendTest : public ::testing::Test {
 protected:
  StationScope scope_;
};

TEST_F(HandlerSendTest, ConnectedNotConnectedAndWithoutALink) {
  for (const SendCase& c : kSendCases) {
    SCOPED_TRACE(c.name);
    auto handler = MakeHandler(c.family);
    RecordingLink link;
    ASSERT_TRUE(handler->SetLinkIO(&link));
    EXPECT_EQ(link.arrival, handler.get());
    EXPECT_EQ(link.GetFileLog(), &handler->log());

    // Connected: the whole text in one write with the link time-out, and the write's state.
    link.write_state = brisa::kLinkTimeout;
    // A time-out differs from both success and the refusal state, so getting it back shows that
    // the write's own result is passed on.
    EXPECT_EQ(c.send(*handler), brisa::kLinkTimeout);
    // An assertion, because the next check reads the front of the time-outs and the later counts
    // build on this single write.
    ASSERT_EQ(link.writes, std::vector<std::string>{c.text});
    EXPECT_EQ(link.timeouts.front(), handler->LinkTimeoutMs());
    std::vector<LogLine> log = ReadLog(handler->log().CurrentFilePath());
    EXPECT_GE(FindLine(log, 2, std::string("Send Msg: ") + c.text), 0);

    // Not connected: refused with its line, or sent all the same.
    link.connected = false;
    // Success is set so that the two outcomes can be told apart: a text sent anyway returns
    // kLinkDone, a refused one kLinkNotOpen.
    link.write_state = brisa::kLinkDone;
    const brisa::LinkState unconnected = c.send(*handler);
    log = ReadLog(handler->log().CurrentFilePath());
    if (c.not_connected != nullptr) {
      EXPECT_EQ(unconnected, brisa::kLinkNotOpen);
      // Still the one write of the connected pass; a text sent all the same makes it two.
      EXPECT_EQ(link.writes.size(), 1u);
      // FindLine compares only the start of a line and gives -1 when none matches, so an index of
      // 0 or more means found.
      EXPECT_GE(FindLine(log, 8, c.not_connected), 0);
    } else {
      EXPECT_EQ(unconnected, brisa::kLinkDone);
      EXPECT_EQ(link.writes.size(), 2u);
    }

    // No link: 1 and a level-4 line.
    auto bare = MakeHandler(c.family);
    // SetLinkIO is not called on this handler, so its log is switched on and pointed to the
    // handler folder by hand. Both must happen before the send, or its line would be missed.
    bare->log().EnableLLog(true);
    bare->log().SetSubPath(kHandlerLogFolder);
    EXPECT_EQ(c.send(*bare), brisa::kLinkNotOpen);
    EXPECT_GE(FindLine(ReadLog(bare->log().CurrentFilePath()), 4, c.no_link), 0);
  }
}

TEST_F(HandlerSendTest, LogsGoToTheHandlerFolderUnderTheirPrefix) {
  const struct {
    Family family;
    const char* prefix;
  } kPrefixes[] = {{Family::kEmax, "EMAX_"},
                   {Family::kEmaxSorting, "EMAX_"},
                   {Family::kHt3309, "HT3309_"},
                   {Family::kHt3312, "HT3312_"}};
  for (const auto& p : kPrefixes) {
    SCOPED_TRACE(p.prefix);
    auto handler = MakeHandler(p.family);
    // Off until a link is attached.
    EXPECT_FALSE(handler->log().IsLogEnabled());
    // A new handler and link for each row, since the check above needs a log that no link has
    // switched on yet.
    RecordingLink link;
    handler->SetLinkIO(&link);
    EXPECT_TRUE(handler->log().IsLogEnabled());
    // The date comes from the fixed LocalNow of the stepping clock: year 125 counts from 1900 and
    // month 5 from zero, so day 7 gives 20250607. Both EMAX families share one prefix and
    // therefore one file.
    EXPECT_EQ(handler->log().CurrentFilePath(),
              scope_.folder() + "/Handler_Log/" + p.prefix + "20250607.log");
  }
  // HT3309 is checked separately because it takes a server besides its link. Both must get the ID
  // 1, and the server must write to the handler's own log.
  CHT3309Handler ht3309;
  RecordingLink link;
  ht3309.SetLinkIO(&link);
  EXPECT_EQ(link.GetID(), 1);
  brisa::ServerAcceptTCP_Win server;
  ht3309.SetAcceptIO(&server);
  EXPECT_EQ(server.GetID(), 1);
  EXPECT_EQ(server.GetFileLog(), &ht3309.log());
}

}  // namespace
}  // namespace station::handler::testing
