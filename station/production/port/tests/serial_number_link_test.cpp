// The serial-number server link against a scripted server on the loopback address, and the
// serial message answered through it. Waits run on a fake clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brisa/socket_tcp.h"
#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "station/port/mp_device.h"
#include "station/port/serial_number_link.h"

namespace station::port {
namespace {

// What the server does with one request.
struct Answer {
  std::string reply;
  bool close = false;  // after the reply
};

// A server of one connection that answers each request (a read burst) by its script and keeps
// everything it received.
class ScriptedServer {
 public:
  using Script = std::function<Answer(const std::string& request)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(where);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
    ::pipe(wake_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    ::write(wake_[1], "x", 1);
    thread_.join();
    for (int fd : {listen_, wake_[0], wake_[1]}) ::close(fd);
  }
  uint16_t port() const { return port_; }
  // Waits (a guard of real time, not a measured wait) until `count` bytes came.
  std::string WaitReceived(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    return received_;
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    pollfd first[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(first, 2, -1) <= 0 || first[1].revents != 0) return;
    int connection = ::accept(listen_, nullptr, nullptr);
    while (connection >= 0) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || fds[1].revents != 0) break;
      char bytes[512];
      const ssize_t n = ::read(connection, bytes, sizeof(bytes));
      if (n <= 0) break;
      const std::string request(bytes, static_cast<size_t>(n));
      {
        std::lock_guard lock(mutex_);
        received_ += request;
      }
      changed_.notify_all();
      const Answer answer = script_(request);
      if (answer.close) {
        // Held back until the close, the reply leaves with the end of the connection in one
        // segment: the client never sees the reply without the end behind it, however late this
        // thread runs.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
      }
      if (!answer.reply.empty()) ::send(connection, answer.reply.data(), answer.reply.size(), 0);
      if (answer.close) {
        ::close(connection);
        connection = -1;
      }
    }
    if (connection >= 0) ::close(connection);
  }

  Script script_;
  int listen_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
};

Answer Silent(const std::string&) {
  return {};
}

class SerialNumberLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path());
    clock_->SetLocalTime(2025, 3, 4, 5, 6, 7);
  }
  void TearDown() override { socket_.Close(); }
  void Connect(ScriptedServer& server) {
    ASSERT_EQ(socket_.ConnectToSever("127.0.0.1", server.port()), brisa::kLinkDone);
    link_.SetLinkIO(&socket_);
  }
  brisa::LinkState Request(const char* text, std::string* reply = nullptr) {
    std::vector<char> buffer(link_.ReplyBufferSize(), '\0');
    const brisa::LinkState state = link_.Request(text, buffer.data(), buffer.size());
    if (reply != nullptr) *reply = buffer.data();
    return state;
  }
  std::vector<std::string> LogLines() {
    std::ifstream in(link_.log().CurrentFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.substr(line.find('[')));  // without the time
    }
    return lines;
  }

  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_{folder_.path()};
  platform::testing::InstalledFakeClock clock_;
  brisa::SocketTCP_Win socket_;
  CSerialNumberLink link_;
};

TEST_F(SerialNumberLinkTest, AReplyOfTheReplyLengthAfterTheQuietProbe) {
  ScriptedServer server([](const std::string&) { return Answer{"0123456789ABCDEF"}; });
  Connect(server);
  std::string reply;
  EXPECT_EQ(Request("REQ01", &reply), brisa::kLinkDone);
  EXPECT_EQ(reply, "0123456789ABCDEF");
  EXPECT_EQ(server.received(), "REQ01");
  // The probe for more waited its 100 ms.
  EXPECT_GE(clock_->total_slept(), 100u);
  EXPECT_LT(clock_->total_slept(), 10000u);
  link_.LogSerialNumber(4, "RC", reply.c_str(), false);
  link_.LogSerialNumber(5, "RC", "", true);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "[2] Send Msg: REQ01",
                            "[2] Got Msg : 0123456789ABCDEF",
                            "[1] Port:4 RunCard:RC SerialNumber(Len:16):0123456789ABCDEF",
                            "[1] Error:Port:5 RunCard:RC SerialNumber(Len:0):",
                        }));
}

TEST_F(SerialNumberLinkTest, ALongerReplyFailsAndIsKeptWhole) {
  ScriptedServer server([](const std::string&) { return Answer{"0123456789ABCDEFWXYZ"}; });
  Connect(server);
  std::string reply;
  EXPECT_EQ(Request("REQ02", &reply), brisa::kLinkTimeout);
  EXPECT_EQ(reply, "0123456789ABCDEFWXYZ");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "[2] Get more 16 bytes(0123456789ABCDEF-WXYZ)");
}

// A reply length above 66 fits the buffer the run sizes from it.
TEST_F(SerialNumberLinkTest, LongRepliesFitTheBufferSizedForThem) {
  const std::string long_reply(100, 'L');
  ScriptedServer server([&](const std::string&) { return Answer{long_reply + "+MORE"}; });
  Connect(server);
  link_.SetReplyLength(100);
  std::string reply;
  EXPECT_EQ(Request("REQ03", &reply), brisa::kLinkTimeout);
  EXPECT_EQ(reply, long_reply + "+MORE");
  // The most a server can send: the reply, the probe's byte and 60 more, then the terminator.
  ScriptedServer flood([&](const std::string&) { return Answer{std::string(300, 'F')}; });
  socket_.Close();
  Connect(flood);
  std::vector<char> buffer(link_.ReplyBufferSize(), '\0');
  EXPECT_EQ(link_.Request("REQ04", buffer.data(), buffer.size()), brisa::kLinkTimeout);
  EXPECT_EQ(std::string(buffer.data()), std::string(161, 'F'));
  EXPECT_EQ(buffer.back(), '\0');
  // A buffer that cannot hold that is refused before anything is sent.
  EXPECT_EQ(link_.Request("REQ05", buffer.data(), buffer.size() - 1), brisa::kLinkRefused);
  EXPECT_EQ(flood.received(), "REQ04");
}

TEST_F(SerialNumberLinkTest, ASilentServerTimesOutAfterTenSeconds) {
  ScriptedServer server(Silent);
  Connect(server);
  const uint64_t before = clock_->total_slept();
  EXPECT_EQ(Request("REQ06"), brisa::kLinkTimeout);
  EXPECT_EQ(clock_->total_slept() - before, 10000u);
  EXPECT_TRUE(socket_.IsConnected());
}

TEST_F(SerialNumberLinkTest, AServerThatHangsUpClosesTheLink) {
  const struct {
    const char* name;
    std::string reply;
    brisa::LinkState result;
    std::vector<std::string> log;
  } cases[] = {
      {"before its reply",
       "",
       brisa::kLinkDisconnected,
       {"[2] Send Msg: REQ07", "[2] Got Msg : ", "[2] Connection is lost"}},
      {"within its reply",
       "01234567",
       brisa::kLinkDisconnected,
       {"[2] Send Msg: REQ07", "[2] Got Msg : 01234567", "[2] Connection is lost"}},
      // The reply is whole, but the probe after it met no quiet: the request fails.
      {"right after its reply",
       "0123456789ABCDEF",
       brisa::kLinkTimeout,
       {"[2] Send Msg: REQ07", "[2] Got Msg : 0123456789ABCDEF",
        "[2] Get more 16 bytes(0123456789ABCDEF-)", "[2] Connection is lost"}},
      {"after a longer reply",
       "0123456789ABCDEFWXYZ",
       brisa::kLinkTimeout,
       {"[2] Send Msg: REQ07", "[2] Got Msg : 0123456789ABCDEF",
        "[2] Get more 16 bytes(0123456789ABCDEF-WXYZ)", "[2] Connection is lost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logged = LogLines().size();
    ScriptedServer server([&](const std::string&) { return Answer{c.reply, true}; });
    Connect(server);
    std::string reply;
    EXPECT_EQ(Request("REQ07", &reply), c.result);
    EXPECT_EQ(reply, c.reply) << "all that came is in the buffer";
    EXPECT_FALSE(socket_.IsConnected());
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(logged), lines.end()),
              c.log);
    // The next request meets the closed link at once: nothing is sent, no wait.
    const uint64_t before = clock_->total_slept();
    EXPECT_EQ(Request("REQ08"), brisa::kLinkNotOpen) << "the link was closed";
    EXPECT_EQ(clock_->total_slept(), before);
    EXPECT_EQ(server.received(), "REQ07");
  }
}

TEST_F(SerialNumberLinkTest, TwoPortsAtOnceEachGetTheirOwnReply) {
  ScriptedServer server([](const std::string& request) {
    std::string reply = "SN-" + request;
    reply.resize(16, '0');
    return Answer{reply};
  });
  Connect(server);
  std::string replies[2];
  brisa::LinkState states[2] = {brisa::kLinkRefused, brisa::kLinkRefused};
  std::thread ports[2];
  for (int p = 0; p < 2; ++p) {
    ports[p] = std::thread([&, p] {
      for (int i = 0; i < 5 && states[p] != brisa::kLinkTimeout; ++i) {
        const std::string text = "PORT" + std::to_string(p) + "-" + std::to_string(i);
        std::vector<char> buffer(link_.ReplyBufferSize(), '\0');
        states[p] = link_.Request(text.c_str(), buffer.data(), buffer.size());
        std::string expected = "SN-" + text;
        expected.resize(16, '0');
        if (states[p] != brisa::kLinkDone || buffer.data() != expected) return;
        replies[p] += buffer.data();
      }
    });
  }
  for (std::thread& port : ports) port.join();
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(states[p], brisa::kLinkDone) << p;
    EXPECT_EQ(replies[p].size(), 5u * 16) << p;
  }
}

TEST_F(SerialNumberLinkTest, ConnectMessageAndMissingLinks) {
  EXPECT_EQ(link_.SendConnect(), brisa::kLinkNotOpen);
  EXPECT_EQ(Request("REQ09"), brisa::kLinkNotOpen);
  // Logging starts with a link; the lines before it are not kept.
  ScriptedServer server(Silent);
  Connect(server);
  EXPECT_EQ(link_.SendConnect(), brisa::kLinkDone);
  EXPECT_EQ(server.WaitReceived(9), "@CMD_CONN");
  link_.SetLinkIO(nullptr);
  EXPECT_EQ(link_.SendConnect(), brisa::kLinkNotOpen);
  EXPECT_EQ(Request("REQ10"), brisa::kLinkNotOpen);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[2] Send Msg: @CMD_CONN", "[4] Link IO is NULL",
                                                  "[4] Link IO is NULL"}));
  EXPECT_EQ(server.received(), "@CMD_CONN");
}

// With no reply length set a quiet server would give an empty serial: nothing is sent.
TEST_F(SerialNumberLinkTest, NoReplyLengthSendsNothing) {
  ScriptedServer server(Silent);
  Connect(server);
  link_.SetReplyLength(0);
  EXPECT_EQ(Request("REQ11"), brisa::kLinkNotOpen);
  EXPECT_EQ(clock_->total_slept(), 0u);
  EXPECT_EQ(server.received(), "");
}

// The device's serial message asks the server with the run card and logs the exchange.
TEST_F(SerialNumberLinkTest, SerialMessageThroughTheServer) {
  std::string next = "SERVER-SERIAL-01";
  ScriptedServer server([&](const std::string&) { return Answer{next}; });
  Connect(server);
  CMPDevice device;
  CPortRecord port;
  port.port_index = 3;
  device.SetPortRecord(&port);
  device.SetSerialNumberLink(&link_);
  device.SetRunCard("RUNCARD-7");
  char text[32] = {};
  ZeSerialMessage message{text, 0, {}};
  ASSERT_EQ(CMPDevice::OnLibraryMessage(ZE_MSG_SERIAL, &message, 0, &device), 1);
  EXPECT_EQ(std::string(text), next);
  EXPECT_EQ(message.length, 16);
  EXPECT_EQ(device.GetPortRecord().serial_number, next);
  EXPECT_EQ(server.received(), "RUNCARD-7");
  EXPECT_EQ(LogLines().back(), "[1] Port:4 RunCard:RUNCARD-7 SerialNumber(Len:16):" + next);
  // A 40-character serial reaches the library as its first 31.
  link_.SetReplyLength(40);
  next = std::string(40, 'Q');
  std::memset(text, 0, sizeof(text));
  ASSERT_EQ(CMPDevice::OnLibraryMessage(ZE_MSG_SERIAL, &message, 0, &device), 1);
  EXPECT_EQ(message.length, 31);
  EXPECT_EQ(std::string(text), std::string(31, 'Q'));
  // A failed request refuses the message.
  next = "SHORT";
  EXPECT_EQ(CMPDevice::OnLibraryMessage(ZE_MSG_SERIAL, &message, 0, &device), 0);
}

}  // namespace
}  // namespace station::port
