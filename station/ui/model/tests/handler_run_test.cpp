// An automated run per handler family: six simulated drives on ports 1-6 (the one on port 4
// failing its ECC table read), the station's real link to a scripted handler over TCP, the
// HT3309 server pair or a pseudo-terminal, and the handler's start test answered with the result.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dialog_fakes.h"
#include "dialog_station.h"
#include "handler_hold.h"
#include "platform/backend_registry.h"
#include "platform/device_folders.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/station.h"
#include "station/ui/ostrel_dlg_model.h"
#include "station_run_support.h"
#include "worker_test_support.h"

namespace station::ui::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDrives = 6;
constexpr uint32_t kEccFailDrive = 4;
constexpr auto kGuard = std::chrono::seconds(60);

enum class Transport { kClient, kServerPair, kPty };

int Listener(const char* address, uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // The station's own server listens on the same port at every address.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &where.sin_addr);
  socklen_t length = sizeof where;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 2) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(where.sin_port);
  return fd;
}

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

// The handler's ends of the link.
class ScriptedHandler {
 public:
  explicit ScriptedHandler(Transport transport) : transport_(transport) {
    if (transport == Transport::kPty) {
      int slave = -1;
      char name[256] = {};
      EXPECT_EQ(::openpty(&stream_, &slave, name, nullptr, nullptr), 0);
      ::close(slave);
      serial_name_ = name;
    } else {
      listener_ = Listener(transport == Transport::kServerPair ? "127.0.0.2" : "127.0.0.1", &port_);
      EXPECT_GE(listener_, 0);
    }
  }
  ~ScriptedHandler() {
    for (int fd : {stream_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::string Ini() const {
    return std::string("[Handler]\nHanddlerEnable=1\nIP=") +
           (transport_ == Transport::kServerPair ? "127.0.0.2" : "127.0.0.1") +
           "\nPort=" + std::to_string(port_) + "\nRS232=" + serial_name_ + "\n";
  }
  // After the station's set-up: the connection it opened.
  bool TakeStationLink() {
    if (transport_ == Transport::kPty) return true;
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1) return false;
    stream_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return stream_ >= 0;
  }
  // A message: on the link, or (server pair) on a connection of its own to the station's server.
  void Send(const std::string& text) {
    int fd = stream_;
    if (transport_ == Transport::kServerPair) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in where{};
      where.sin_family = AF_INET;
      where.sin_port = htons(port_);
      ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    }
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (fd != stream_) ::close(fd);
  }
  // What came on the link so far.
  std::string Received() {
    while (stream_ >= 0 && Readable(stream_)) {
      char bytes[256];
      const ssize_t n = ::read(stream_, bytes, sizeof bytes);
      if (n <= 0) break;
      received_.append(bytes, static_cast<size_t>(n));
    }
    return received_;
  }

 private:
  Transport transport_;
  int listener_ = -1;
  int stream_ = -1;
  uint16_t port_ = 0;
  std::string serial_name_;
  std::string received_;
};

struct RunCase {
  int32_t vendor;
  Transport transport;
  const char* received;  // all the handler receives
};

class HandlerRunTest : public ::testing::TestWithParam<RunCase> {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    MakeSuiteStation(*base_, 2, kDrives);
    const std::string station = base_->File("station");
    station::port::testing::ArmFault(station + "/drives/drive0" + std::to_string(kEccFailDrive),
                                     "NAND:15=error:121");
    station::CProductionSetting setting = station_tools::testing::BaseSettings(station);
    setting.LowLevelFormat = 1;
    setting.SortingOnly = 0;
    setting.Initial_CopyTest = 0;
    std::string path = station + "/setting_file/setting.dat";
    ASSERT_EQ(setting.Save(path), 1);
  }
  static void TearDownTestSuite() { base_.reset(); }

  // A copy of the suite's station with the handler setting file for `handler`, its model set
  // up (the link open) and its drives scanned.
  COstrelDlgModel& Open(int32_t vendor_index, ScriptedHandler& handler) {
    fs::create_directories(folder_.path());
    station_ = folder_.File("station");
    fs::copy(base_->File("station"), station_, fs::copy_options::recursive);
    EXPECT_TRUE(scopes_.Enter(station_)) << station_;
    std::ofstream(station_ + "/handler.ini") << handler.Ini();
    app_ = std::make_unique<FakeApplication>(station_);
    app_->values.VendorIndex = vendor_index;
    app_->values.HandlerPath = "handler.ini";
    model_ = std::make_unique<COstrelDlgModel>(*app_, host_);
    std::string problems;
    EXPECT_TRUE(model_->Initialise(&problems)) << problems;
    EXPECT_TRUE(model_->HandlerConnected());
    EXPECT_TRUE(handler.TakeStationLink());
    model_->OnScan();
    host_.Pump(*model_);
    for (uint32_t port = 0; port < kDrives; ++port) {
      EXPECT_NE(model_->Device(port), nullptr) << port;
    }
    return *model_;
  }

  // Plays the dialog thread (events, the result polls, the elapsed tick) until the handler has
  // received `count` bytes and `also` holds, or the guard time has passed.
  void PlayDialogUntil(
      ScriptedHandler& handler, size_t count,
      const std::function<bool()>& also = [] { return true; }) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while ((handler.Received().size() < count || !also()) &&
           std::chrono::steady_clock::now() < end) {
      host_.WaitForEvent(5);
      host_.Pump(*model_);
      for (uint32_t timer : {kTimerHT3312Poll6, kTimerHT3312Poll, kTimerHT3309Poll, kTimerEmaxPoll,
                             kTimerEmaxSortingPoll, kTimerElapsed}) {
        if (host_.TimerArmed(timer)) model_->OnTimer(timer);
      }
    }
  }

  void JoinWorkers() {
    for (uint32_t port = 0; port < kDrives; ++port) {
      while (model_->HasWorker(port)) {
        host_.WaitForEvent(1000);
        host_.Pump(*model_);
      }
    }
  }

  void TearDown() override {
    if (model_ != nullptr) model_->Shutdown(10000);
    model_.reset();
  }

  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  platform::testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
  std::string station_;
  StationScopes scopes_;
  std::unique_ptr<FakeApplication> app_;
  FakeHost host_;
  std::unique_ptr<COstrelDlgModel> model_;
};

TEST_P(HandlerRunTest, TheHandlersStartTestRunsTheSelectedPortsAndGetsTheirResults) {
  const RunCase& c = GetParam();
  ScriptedHandler handler(c.transport);
  COstrelDlgModel& model = Open(c.vendor, handler);
  handler.Send("@START_TEST 1101101+");
  PlayDialogUntil(handler, std::string(c.received).size());
  EXPECT_EQ(handler.Received(), c.received);
  EXPECT_FALSE(model.HandlerTestRunning());
  // Ports 3 and 6 were not selected: never started.
  EXPECT_TRUE(model.Device(2)->IsIdle());
  EXPECT_TRUE(model.Device(5)->IsIdle());
  JoinWorkers();
}

TEST_F(HandlerRunTest, AnHT3312TimeOutReportsTheStuckPortAndStopsIt) {
  ScriptedHandler handler(Transport::kClient);
  COstrelDlgModel& model = Open(20, handler);
  // Port 1's worker is held at its first report, as a drive that does not get on.
  FirstRedrawHold hold(host_, 0);
  handler.Send("@START_TEST 1+");
  PlayDialogUntil(handler, 0, [&] { return hold.Held(); });
  handler.Send("@TIME_OUT+");
  PlayDialogUntil(handler, std::string("@TEST_DONE 02FF+").size());
  EXPECT_EQ(handler.Received(), "@TEST_DONE 02FF+");
  EXPECT_EQ(model.Device(0)->IsStopRequested(), 1);
  EXPECT_FALSE(host_.TimerArmed(kTimerHT3312Poll));
  hold.Release();
  JoinWorkers();
  EXPECT_FALSE(model.Device(0)->IsRunning());
  EXPECT_FALSE(model.Device(0)->IsPassed());
}

INSTANTIATE_TEST_SUITE_P(
    Families, HandlerRunTest,
    ::testing::Values(
        RunCase{20, Transport::kClient, "@TEST_DONE 9001 9001 9900 2009 9001 9900 9900+"},
        RunCase{6, Transport::kClient, "@TEST_DONE 9001 9001 9900 07D9 9001 9900 9900+"},
        RunCase{8, Transport::kServerPair, "@TEST_DONE 9001 9001 9900 2009 9001 9900 9900+"},
        RunCase{9, Transport::kPty,
                "@START_TEST_RES 1121122+@TEST_DONE 00 9001 9001 9900 2009 9001 9900 9900+"},
        RunCase{19, Transport::kPty, "@TEST_DONE 9001 9001 9900 2009 9001 9900 9900+"}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
      return "VendorIndex" + std::to_string(info.param.vendor);
    });

}  // namespace
}  // namespace station::ui::testing
