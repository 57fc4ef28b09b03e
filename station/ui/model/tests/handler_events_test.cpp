// The test handler's events on the dialog's model, over a simulated station and a recording link:
// start test, result polls, time-outs and stop tests, downloads, the link's set-up and loss.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialog_station.h"
#include "handler_hold.h"
#include "station/ui/handler_link.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui::testing {
namespace {

using station::port::CMPDevice;
using station::port::PortState;

// A display number 2009 failure ("Get ECC Table Fail!").
constexpr uint32_t kEccTableFail = 0x10000009;

// What the link was asked and what it answers.
struct LinkRecord {
  // Set to false before Open, this makes Connect report failure; the attempt is still counted.
  bool connect_ok = true;
  int connects = 0;
  int closes = 0;
  int32_t vendor_index = 0;
  HandlerSetting setting;
  // Filled only by a successful Connect. A test calls it with user to play an event arriving from
  // the link.
  HandlerEventCallback notify = nullptr;
  void* user = nullptr;
  std::string start_param;
  // Counts the reads, so a test can show that an ignored start did not even ask for the parameter.
  int start_param_reads = 0;
  std::string download;
  // All answers go into one list with a prefix for their kind, so a test can check the order
  // across kinds too.
  std::vector<std::string> sent;
};

// The link itself goes to the model through a unique_ptr. What it sees is kept in a shared record,
// which the test can still read after the model has dropped the link.
class RecordingLink final : public IHandlerLink {
 public:
  explicit RecordingLink(std::shared_ptr<LinkRecord> record) : record_(std::move(record)) {}
  bool Connect(int32_t vendor_index, const HandlerSetting& setting, HandlerEventCallback notify,
               void* user) override {
    ++record_->connects;
    record_->vendor_index = vendor_index;
    record_->setting = setting;
    // Returns before the callback is stored, so a failed connection leaves notify as it was.
    if (!record_->connect_ok) return false;
    record_->notify = notify;
    record_->user = user;
    return true;
  }
  void Close() override { ++record_->closes; }
  std::string StartTestParam() override {
    ++record_->start_param_reads;
    return record_->start_param;
  }
  std::string DownloadName() override { return record_->download; }
  void SendTestDone(const std::string& results) override { Sent("done " + results); }
  void SendStartTestRes(const std::string& text) override { Sent("start " + text); }
  void SendDownloadAnswer(bool ok) override { Sent(ok ? "download ok" : "download fail"); }
  void SendResetHubAck() override { Sent("reset ack"); }
  void SendTestOK() override { Sent("lan ok"); }

 private:
  void Sent(const std::string& text) { record_->sent.push_back(text); }
  std::shared_ptr<LinkRecord> record_;
};

// Drives the model by hand. Open writes the setting file and builds the model, StartTest delivers
// the family's start event, EndRuns sets how each port ended, and the test then calls OnTimer or
// an end event itself. Tests that loop over vendors idle the devices, shut the model down and drop
// it before the next Open.
class HandlerEventsTest : public DialogStationTest {
 protected:
  // The handler setting file in the program folder, named relatively, and the model with the
  // recording link under `vendor_index`.
  COstrelDlgModel& Open(int32_t vendor_index, const std::string& extra = "") {
    // The two sections use the same enable key, on for the handler and off for the serial server.
    // The extra text lands after SNServer, so it has to open with a section line of its own.
    std::ofstream(station_ + "/handler.ini")
        << "[Handler]\nIP=10.1.2.3\nPort=5000\nHanddlerEnable=1\nRS232=/dev/ttyS7\n"
        << "[SNServer]\nIP=10.9.9.9\nSNRuncard=RC-77\nSNLength=12\nPort=6000\nHanddlerEnable=0\n"
        << extra;
    app_->values.HandlerPath = "handler.ini";
    app_->values.VendorIndex = vendor_index;
    model_ = std::make_unique<COstrelDlgModel>(*app_, host_);
    // The factory must be in place before Initialise, which opens the link. The lambda copies
    // record_ as it is now, so a test that wants a fresh record has to replace it before calling
    // Open.
    model_->SetHandlerLinkFactory(
        [record = record_](HandlerFamily) { return std::make_unique<RecordingLink>(record); });
    std::string problems;
    EXPECT_TRUE(model_->Initialise(&problems)) << problems;
    return *model_;
  }

  // Ports 0-2 hold devices, port 3 none. Selected ports are shown running so the start leaves
  // them to the test, which then sets how each run ended.
  void StartTest(const std::string& param, int family_event, void (COstrelDlgModel::*on)(int)) {
    // The scan comes first because the loop below needs the devices to exist.
    Rescan();
    for (uint32_t p = 0; p < kSuiteDrives; ++p) {
      // With "1101" ports 0 and 1 are marked running. The fourth character has no drive behind it
      // and is never looked up.
      if (p < param.size() && param[p] == '1') Model().Device(p)->SetRunning();
    }
    // The model reads this text through the link while it handles the event, so it must be set
    // before the call.
    record_->start_param = param;
    (Model().*on)(family_event);
  }

  // The index in the list is the port number; ports past its end keep their state.
  void EndRuns(std::vector<PortState> states) {
    for (uint32_t p = 0; p < states.size(); ++p) {
      Model().Device(p)->SetState(states[p]);
      if (states[p] == PortState::kFailed) Model().Device(p)->SetLastError(kEccTableFail);
    }
  }

  // Nothing of these tests runs a worker; the devices are left idle for the stop.
  void LeaveIdle() {
    for (uint32_t p = 0; p < kSuiteDrives; ++p) {
      // Both checks are needed: a test may already have dropped the model when CloseDrives runs,
      // and a port has no device before a scan.
      if (model_ != nullptr && model_->Device(p) != nullptr) {
        model_->Device(p)->SetState(PortState::kIdle);
      }
    }
  }
  void CloseDrives() override {
    LeaveIdle();
    DialogStationTest::CloseDrives();
  }

  std::shared_ptr<LinkRecord> record_ = std::make_shared<LinkRecord>();
};

TEST_F(HandlerEventsTest, APollWaitsForTheLastRunThenSendsClearsAndResumesAutoDetect) {
  ExpectCreations(1);
  app_->values.AutoDetect = 1;
  app_->values.AutoDetectSec = 0;  // the floor keeps the scan from running without rest
  Open(20);
  StartTest("1101", 3, &COstrelDlgModel::OnHT3312Event);
  EXPECT_TRUE(Model().HandlerTestRunning());
  // The count is the length of the parameter, four here, even though only three ports have a
  // device.
  EXPECT_EQ(Model().HandlerPortCount(), 4u);
  EXPECT_EQ(Model().Device(2)->IsHandlerSelected(), 0);
  EXPECT_FALSE(Model().HasWorker(2));  // not selected: not started
  EXPECT_FALSE(host_.TimerArmed(kTimerAutoDetect));
  EXPECT_EQ(host_.timers[kTimerHT3312Poll], kHandlerPollMs);

  Model().OnTimer(kTimerHT3312Poll);  // port 0 and 1 still run
  EXPECT_TRUE(record_->sent.empty());
  EXPECT_TRUE(host_.TimerArmed(kTimerHT3312Poll));

  EndRuns({PortState::kPassed, PortState::kFailed});
  Model().OnTimer(kTimerHT3312Poll);
  // Port 0 passed (9001), port 1 shows its failure number, port 2 was not selected and port 3 has
  // no device; both of the last two read 9900.
  EXPECT_EQ(record_->sent, (std::vector<std::string>{"done 9001 2009 9900 9900"}));
  EXPECT_FALSE(host_.TimerArmed(kTimerHT3312Poll));
  EXPECT_FALSE(Model().HandlerTestRunning());
  // Sending the result also clears the port's error and selects the ports again, including port 2,
  // which this test had left out.
  EXPECT_EQ(Model().Device(1)->GetLastError(), 0u);
  for (uint32_t p = 0; p < kSuiteDrives; ++p) EXPECT_EQ(Model().Device(p)->IsHandlerSelected(), 1);
  // Zero seconds would arm the timer with no delay, so the floor value is used instead.
  EXPECT_EQ(host_.timers[kTimerAutoDetect], kAutoTimerFloorMs);
  // A later tick with no test sends nothing.
  Model().OnTimer(kTimerHT3312Poll);
  EXPECT_EQ(record_->sent.size(), 1u);
}

// With auto-detect on, the result poll of every family but HT3309's (timer 102) resumes the
// auto-detect pass; the HT3309 poll leaves timer 105 unarmed.
TEST_F(HandlerEventsTest, EveryResultPollButHT3309sResumesAutoDetect) {
  ExpectCreations(5);
  // Vendors 6 and 20 share one event method but poll on different timers. HT3309 starts a test on
  // event 4, the others on event 3.
  const struct {
    int32_t vendor;
    void (COstrelDlgModel::*on)(int);
    int start_event;
    uint32_t timer;
    bool resumes;
  } cases[] = {
      {6, &COstrelDlgModel::OnHT3312Event, 3, kTimerHT3312Poll6, true},
      {20, &COstrelDlgModel::OnHT3312Event, 3, kTimerHT3312Poll, true},
      {8, &COstrelDlgModel::OnHT3309Event, 4, kTimerHT3309Poll, false},
      {9, &COstrelDlgModel::OnEmaxEvent, 3, kTimerEmaxPoll, true},
      {19, &COstrelDlgModel::OnEmaxSortingEvent, 3, kTimerEmaxSortingPoll, true},
  };
  app_->values.AutoDetect = 1;
  app_->values.AutoDetectSec = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    // Replaced before Open, whose factory captures it, so each vendor's answers start from an
    // empty list.
    record_ = std::make_shared<LinkRecord>();
    Open(c.vendor);
    StartTest("1000", c.start_event, c.on);
    ASSERT_TRUE(host_.TimerArmed(c.timer));
    EXPECT_FALSE(host_.TimerArmed(kTimerAutoDetect)) << "paused for the test";
    EndRuns({PortState::kPassed});
    Model().OnTimer(c.timer);
    ASSERT_FALSE(Model().HandlerTestRunning()) << "the result was sent";
    EXPECT_FALSE(host_.TimerArmed(c.timer));
    EXPECT_EQ(host_.TimerArmed(kTimerAutoDetect), c.resumes);
    if (c.resumes) {
      // AutoDetectSec of 7 is above the floor and is used as it stands: 7 x 1000 ms.
      EXPECT_EQ(host_.timers[kTimerAutoDetect], 7000u);
    }
    // The host outlives each model, so a timer left armed would still be there when the next case
    // looks.
    host_.KillTimer(kTimerAutoDetect);
    LeaveIdle();
    model_->Shutdown(0);
    model_.reset();
  }
}

TEST_F(HandlerEventsTest, TimeOutsAndStopTestsCodeRunningPortsAndStopThem) {
  ExpectCreations(4);
  struct Case {
    int32_t vendor;
    void (COstrelDlgModel::*on)(int);
    int start_event;
    int end_event;
    uint32_t timer;
    const char* result;
  };
  // Each result covers a running port, a passed one, a failed one and a selected port without a
  // device. Vendors 6 and 8 write the failure in hex, 2009 being 07D9, and a pass as 0000; the
  // Emax families write 2009 and 9001. A running port is 02FF for vendor 6 and 9800 for the rest.
  // Only vendor 9 gives 0000 for the missing device.
  const Case cases[] = {
      {6, &COstrelDlgModel::OnHT3312Event, 3, 5, kTimerHT3312Poll6, "done 02FF 0000 07D9 9900"},
      {8, &COstrelDlgModel::OnHT3309Event, 4, 5, kTimerHT3309Poll, "done 9800 0000 07D9 9900"},
      {19, &COstrelDlgModel::OnEmaxSortingEvent, 3, 5, kTimerEmaxSortingPoll,
       "done 9800 9001 2009 9900"},
      {9, &COstrelDlgModel::OnEmaxEvent, 3, 5, kTimerEmaxPoll, "done 9800 9001 2009 0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    record_ = std::make_shared<LinkRecord>();
    Open(c.vendor);
    StartTest("1111", c.start_event, c.on);
    ASSERT_TRUE(host_.TimerArmed(c.timer));
    EndRuns({PortState::kRunning, PortState::kPassed, PortState::kFailed});
    ((*model_).*c.on)(c.end_event);
    EXPECT_EQ(record_->sent.back(), c.result);
    // Only the port still running is asked to stop; the passed one is left alone.
    EXPECT_EQ(Model().Device(0)->IsStopRequested(), 1);
    EXPECT_EQ(Model().Device(1)->IsStopRequested(), 0);
    EXPECT_FALSE(host_.TimerArmed(c.timer));
    EXPECT_FALSE(Model().HandlerTestRunning());
    // Without a test running the same event sends nothing.
    const size_t sent = record_->sent.size();
    ((*model_).*c.on)(c.end_event);
    EXPECT_EQ(record_->sent.size(), sent);
    // A fresh model for the next family.
    LeaveIdle();
    model_->Shutdown(0);
    model_.reset();
  }
}

TEST_F(HandlerEventsTest, TheEmaxStartAnswersPerPortAndASecondStartIsIgnored) {
  ExpectCreations(1);
  Open(9);
  // StartTest is not used here because it would mark port 2 as running, and this test needs it
  // selected but not startable.
  Rescan();
  Model().Device(0)->SetRunning();
  Model().Device(2)->MarkUnsupported();  // selected with a device, but nothing to start
  record_->start_param = "1010";
  Model().OnEmaxEvent(3);
  // One digit per port: 0 for the running port 0, 1 for port 2, which was selected but could not
  // start, and 2 for ports 1 and 3, which were not selected.
  EXPECT_EQ(record_->sent, (std::vector<std::string>{"start 0212"}));
  EXPECT_EQ(host_.timers[kTimerEmaxPoll], kHandlerPollMs);
  const int reads = record_->start_param_reads;
  Model().OnEmaxEvent(3);
  // An unchanged read count shows that the second start is turned away before the parameter is
  // fetched.
  EXPECT_EQ(record_->start_param_reads, reads);
  EXPECT_EQ(record_->sent.size(), 1u);

  EndRuns({PortState::kPassed, PortState::kIdle, PortState::kFailed});
  // This text is for the start after the poll. The poll has to end the running test first, or that
  // start would be ignored like the one above.
  record_->start_param = std::string(20, '1');
  Model().OnTimer(kTimerEmaxPoll);
  EXPECT_EQ(record_->sent.back(), "done 9001 9900 2009 9900");
  // Twenty characters: twenty ports counted, sixteen answered.
  Model().OnEmaxEvent(3);
  EXPECT_EQ(Model().HandlerPortCount(), 20u);
  // The answer is cut at sixteen digits while the port count keeps the full twenty.
  EXPECT_EQ(record_->sent.back().size(), std::string("start ").size() + 16);
}

TEST_F(HandlerEventsTest, AnEmptyStartParameterStartsNothing) {
  ExpectCreations(1);
  Open(20);
  Rescan();
  record_->start_param = "";
  Model().OnHT3312Event(3);
  // With no port selected there is no result to wait for, so neither the test flag nor the poll
  // timer may be set.
  EXPECT_FALSE(Model().HandlerTestRunning());
  EXPECT_FALSE(host_.TimerArmed(kTimerHT3312Poll));
  EXPECT_FALSE(Model().HasWorker(0));
}

// ---- Set-up, the link's button and its loss -------------------------------------------------

TEST_F(HandlerEventsTest, SetUpReadsTheFileHandsForcedHubsAndOpensTheLink) {
  // The section has gaps on purpose: Hub1 is complete, Hub2 is absent, Hub3 has no port count and
  // Hub4 has no name.
  Open(20, "[ForceHub]\nHub1=HUB-A\nHub1Ports=7\nHub3=HUB-C\nHub4Ports=2\n");
  EXPECT_EQ(record_->connects, 1);
  EXPECT_EQ(record_->vendor_index, 20);
  EXPECT_EQ(record_->setting.ip, "10.1.2.3");
  EXPECT_EQ(record_->setting.port, 5000);
  EXPECT_EQ(record_->setting.rs232, "/dev/ttyS7");
  const HandlerSetting& setting = Model().HandlerSettings();
  EXPECT_EQ(setting.sn_ip, "10.9.9.9");
  EXPECT_EQ(setting.sn_run_card, "RC-77");
  EXPECT_EQ(setting.sn_length, 12);
  EXPECT_EQ(setting.sn_port, 6000);
  EXPECT_EQ(setting.sn_enable, 0);
  EXPECT_FALSE(Model().SerialServerConnected());
  // Hub3 falls back to 4 ports and the nameless Hub4 is dropped. The missing Hub2 does not end the
  // reading.
  EXPECT_EQ(Model().HubManager().ForcedHubs(),
            (std::vector<station::ForcedHub>{{"HUB-A", 7}, {"HUB-C", 4}}));
  EXPECT_TRUE(host_.handler_button_shown);
  ASSERT_FALSE(host_.handler_connected.empty());
  EXPECT_TRUE(host_.handler_connected.back());
  EXPECT_TRUE(Model().HandlerConnected());
  // The link's callback only posts, as the family's event.
  ASSERT_NE(record_->notify, nullptr);
  // Drops what the set-up posted, so that the count of one below belongs to the callback alone.
  host_.ClearPosted();
  record_->notify(5, record_->user);
  const std::vector<DialogEvent> posted = host_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].kind, DialogEvent::Kind::kHandlerHT3312);
  EXPECT_EQ(posted[0].handler_event, 5);
  EXPECT_TRUE(record_->sent.empty());
}

TEST_F(HandlerEventsTest, WithoutTheFileOrEnableNoLinkOpens) {
  app_->values.HandlerPath = "missing.ini";
  app_->values.VendorIndex = 20;
  Model();
  EXPECT_EQ(record_->connects, 0);
  EXPECT_FALSE(host_.handler_button_shown);
  EXPECT_FALSE(Model().LoadHandlerSetting());
  // After a failed load the enable flag is 0, so a missing file acts like a handler that is
  // switched off.
  EXPECT_EQ(Model().HandlerSettings().enable, 0);
  model_.reset();

  // An absolute path is read as it stands; a disabled handler opens nothing.
  std::ofstream(station_ + "/off.ini") << "[Handler]\nHanddlerEnable=0\nIP=1.1.1.1\n";
  app_->values.HandlerPath = station_ + "/off.ini";
  Model();
  // The address is read even though the handler is disabled; only the opening of the link depends
  // on the flag.
  EXPECT_EQ(Model().HandlerSettings().ip, "1.1.1.1");
  EXPECT_EQ(record_->connects, 0);
  EXPECT_FALSE(host_.handler_button_shown);
}

TEST_F(HandlerEventsTest, EachVendorIndexPostsItsFamilysEventAndShowsTheButtonOrNot) {
  struct Case {
    int32_t vendor;
    bool posts;
    DialogEvent::Kind kind;
    bool button;
  };
  // Vendor 16 posts HT3309 events like vendor 8 but shows no button. Vendor 7 belongs to no
  // handler family, so it gets no link and posts nothing.
  const Case cases[] = {
      {6, true, DialogEvent::Kind::kHandlerHT3312, true},
      {20, true, DialogEvent::Kind::kHandlerHT3312, true},
      {8, true, DialogEvent::Kind::kHandlerHT3309, true},
      {16, true, DialogEvent::Kind::kHandlerHT3309, false},
      {9, true, DialogEvent::Kind::kHandlerEmax, true},
      {19, true, DialogEvent::Kind::kHandlerEmaxSorting, true},
      {7, false, DialogEvent::Kind::kPortChanged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    host_.ClearPosted();
    Open(c.vendor);
    EXPECT_EQ(host_.handler_button_shown, c.button);
    EXPECT_EQ(record_->connects != 0, c.posts);
    // Called directly and not through the stored callback, because vendor 7 never connects and has
    // none.
    Model().PostHandlerEvent(3);
    const std::vector<DialogEvent> posted = host_.Posted();
    // Searches the whole list, since Open may have posted events of its own after the clearing.
    const bool found = std::any_of(posted.begin(), posted.end(), [&](const DialogEvent& event) {
      return event.kind == c.kind && event.handler_event == 3;
    });
    EXPECT_EQ(found, c.posts);
    model_->Shutdown(0);
    model_.reset();
    record_ = std::make_shared<LinkRecord>();
  }
}

TEST_F(HandlerEventsTest, AFailedConnectShowsDisconnectedAndTheButtonTriesAgain) {
  record_->connect_ok = false;
  Open(9);
  EXPECT_FALSE(Model().HandlerConnected());
  EXPECT_EQ(host_.handler_connected.back(), false);
  // A link that failed to connect is closed as well.
  EXPECT_GE(record_->closes, 1);
  record_->connect_ok = true;
  Model().ConnectHandler();
  // Both links write to the same record, so the second attempt brings the count to 2.
  EXPECT_EQ(record_->connects, 2);
  EXPECT_TRUE(host_.handler_connected.back());
  // The link lost: closed, the disconnected pictures.
  const int closes = record_->closes;
  // For this family event 2 is the loss of the link.
  Model().OnEmaxEvent(2);
  EXPECT_EQ(record_->closes, closes + 1);
  EXPECT_FALSE(host_.handler_connected.back());
  EXPECT_FALSE(Model().HandlerConnected());
  // The dialog's end closes the link before the ports go.
  Model().ConnectHandler();
  model_->Shutdown(0);
  // One close came from the loss; connecting again and shutting down add two more.
  EXPECT_EQ(record_->closes, closes + 3);
}

TEST_F(HandlerEventsTest, LanTestResetHubAndCloseAnswerOrPost) {
  ExpectCreations(1);
  Open(20);
  host_.ClearPosted();
  // The test does no scan of its own, so a device on port 0 afterwards can only come from this
  // event.
  Model().OnHT3312Event(4);
  EXPECT_NE(Model().Device(0), nullptr);  // the LAN test rescans the ports
  Model().OnHT3312Event(7);
  EXPECT_EQ(record_->sent, (std::vector<std::string>{"lan ok", "reset ack"}));
  // Event 6 sends no answer; it posts a request to close the window.
  Model().OnHT3312Event(6);
  const std::vector<DialogEvent> posted = host_.Posted();
  EXPECT_TRUE(std::any_of(posted.begin(), posted.end(), [](const DialogEvent& event) {
    return event.kind == DialogEvent::Kind::kCloseWindow;
  }));
  host_.Pump(Model());  // the model leaves the close to the window
  EXPECT_EQ(record_->sent.size(), 2u);
}

TEST_F(HandlerEventsTest, UnderVendorIndex6TheSerialServerIsConnectedAndGreeted) {
  ExpectCreations(1);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname reads it back for the
  // setting file.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  // Once the socket listens, the system completes a connection without accept. That lets the model
  // connect on this same thread before the test accepts below.
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length), 0);
  Open(6, "");
  EXPECT_FALSE(Model().SerialServerConnected());  // "HanddlerEnable" of SNServer is 0
  model_->Shutdown(0);
  model_.reset();

  // Rewrites the file with the handler off and the serial server on, which shows that the second
  // does not depend on the first. The vendor index is still 6 from Open.
  std::ofstream(station_ + "/handler.ini")
      << "[Handler]\nHanddlerEnable=0\n[SNServer]\nIP=127.0.0.1\nSNLength=12\nPort="
      << ntohs(where.sin_port) << "\nHanddlerEnable=1\n";
  Model();
  EXPECT_TRUE(Model().SerialServerConnected());
  EXPECT_EQ(Model().SerialNumberLink().ReplyLength(), 12u);
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  // Larger than the nine bytes expected and zeroed, so the text read into it stays terminated for
  // the comparison.
  char greeting[16] = {};
  pollfd entry{server, POLLIN, 0};
  // Waits at most ten seconds, so a greeting that never arrives fails the test and does not block
  // it in read.
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  EXPECT_EQ(::read(server, greeting, sizeof greeting), 9);
  EXPECT_STREQ(greeting, "@CMD_CONN");
  // A port started now asks its serials of that server.
  Rescan();
  // Taken before the start and released only after the stop, so the link is compared while the
  // hold is in place.
  FirstRedrawHold hold(host_, 0);
  Model().StartDevice(0);
  // Compares addresses: the device must use the model's own link, not another one with the same
  // settings.
  EXPECT_EQ(Model().Device(0)->GetSerialNumberLink(), &Model().SerialNumberLink());
  Model().StopDevice(0);
  hold.Release();
  RunUntilJoined(0);
  ::close(server);
  ::close(listener);
}

// ---- Download ----------------------------------------------------------------------------------

TEST_F(HandlerEventsTest, ADownloadBecomesTheSettingOnlyWhenLoadedAndSaved) {
  struct Case {
    int32_t vendor;
    void (COstrelDlgModel::*on)(int);
    int event;
  };
  // HT3309 swaps the numbers: its download is event 3 and its start event 4, the reverse of the
  // Emax families.
  const Case cases[] = {{9, &COstrelDlgModel::OnEmaxEvent, 4},
                        {19, &COstrelDlgModel::OnEmaxSortingEvent, 4},
                        {8, &COstrelDlgModel::OnHT3309Event, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    record_ = std::make_shared<LinkRecord>();
    Open(c.vendor);
    const std::string before_path = app_->setting_path;
    const int32_t before_ecc = Model().Setting().ECCThreshold;
    const std::string before_summary = Model().Summary().ecc;

    record_->download = "no_such.dat";
    ((*model_).*c.on)(c.event);
    EXPECT_EQ(record_->sent.back(), "download fail");
    // A name that cannot be loaded must leave both the path and the values in use untouched.
    EXPECT_EQ(app_->setting_path, before_path);
    EXPECT_EQ(Model().Setting().ECCThreshold, before_ecc);

    // Starts from the setting in use and changes two fields, so any difference seen after the
    // download comes from this file.
    station::CProductionSetting other = Model().Setting();
    other.ECCThreshold = before_ecc + 7;
    other.serialNumber = "0000000555";
    std::string other_path = station_ + "/setting_file/set2.dat";
    ASSERT_EQ(other.Save(other_path), 1);
    record_->download = "setting_file/set2.dat";  // the program folder's
    ((*model_).*c.on)(c.event);
    EXPECT_EQ(record_->sent.back(), "download ok");
    // The relative name is resolved against the program folder and stored as the full path.
    EXPECT_EQ(app_->setting_path, other_path);
    // The new values must reach the setting, the serial counter and the summary text, not just the
    // path.
    EXPECT_EQ(Model().Setting().ECCThreshold, before_ecc + 7);
    EXPECT_EQ(Model().SerialCounter(), "0000000555");
    EXPECT_NE(Model().Summary().ecc, before_summary);
    // app_ is shared by the cases, so the path is put back before the next one opens its model.
    app_->setting_path = before_path;
    model_->Shutdown(0);
    model_.reset();
  }
}

}  // namespace
}  // namespace station::ui::testing
