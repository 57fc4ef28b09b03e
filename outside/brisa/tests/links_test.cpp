// The links over real descriptors: TCP connections on the loopback address with a server of the
// library's own, and a serial port on a pseudo-terminal pair. Waits run on a fake clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "brisa/net.h"
#include "brisa/serial_port.h"
#include "brisa/server_accept_tcp.h"
#include "brisa/socket_tcp.h"
#include "platform/testing/fake_clock.h"

namespace brisa {
namespace {

using platform::testing::InstalledFakeClock;

// How long a test waits for the I/O thread before it fails (a guard, not a measured time).
constexpr auto kGuard = std::chrono::seconds(10);

// Records what a link's I/O thread announces.
class Arrivals : public ILinkArrival {
 public:
  void LinkArrival(ILinkIO* link, LinkState state) override {
    std::lock_guard lock(mutex_);
    states_.push_back(state);
    if (state == kLinkDone && read_on_arrival_ > 0) {
      std::string text(read_on_arrival_, '\0');
      if (link->ReadBytes(text.data(), read_on_arrival_, 0) == kLinkDone) read_ += text;
    }
    changed_.notify_all();
  }
  // Waits until `count` announcements came; false after the guard time.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return states_.size() >= count; });
  }
  std::vector<LinkState> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::string read() {
    std::lock_guard lock(mutex_);
    return read_;
  }
  void ReadOnArrival(uint32_t count) { read_on_arrival_ = count; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LinkState> states_;
  uint32_t read_on_arrival_ = 0;
  std::string read_;
};

// A server that attaches every accepted connection to a link of its own.
class AcceptInto : public IAcceptArrival {
 public:
  void AcceptArrival(IAcceptIO* server, LinkState state) override {
    std::lock_guard lock(mutex_);
    if (state == kLinkDone && take_) {
      peer_ = server->GetPeerAddress();
      link_.Attach(server->TakeAcceptedSocket(), peer_.c_str());
    }
    ++accepted_;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return accepted_ >= count; });
  }
  SocketTCP_Win& link() { return link_; }
  std::string peer() {
    std::lock_guard lock(mutex_);
    return peer_;
  }
  void Leave() { take_ = false; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int accepted_ = 0;
  bool take_ = true;
  std::string peer_;
  SocketTCP_Win link_;
};

class TcpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NET_InitializeWinSock());
    server_.SetIAcceptArrival(&accepted_);
    ASSERT_EQ(server_.CreateServer("127.0.0.1", 0), kLinkDone);
    ASSERT_TRUE(server_.IsListening());
    ASSERT_NE(server_.Port(), 0);
  }
  void TearDown() override {
    client_.Close();
    server_.Close();
    NET_Shutdown();
  }
  void Connect() {
    ASSERT_EQ(client_.ConnectToSever("127.0.0.1", server_.Port()), kLinkDone);
    ASSERT_TRUE(accepted_.WaitFor(1));
  }

  InstalledFakeClock clock_;
  AcceptInto accepted_;
  ServerAcceptTCP_Win server_;
  SocketTCP_Win client_;
};

TEST_F(TcpLinkTest, BytesGoBothWaysAndArrivalsAreAnnounced) {
  Arrivals arrivals;
  arrivals.ReadOnArrival(5);
  accepted_.link().SetILinkArrival(&arrivals);
  Connect();
  EXPECT_EQ(accepted_.peer(), "127.0.0.1");
  EXPECT_TRUE(client_.IsConnected());
  ASSERT_EQ(client_.WriteBytes("hello", 5, 1000), kLinkDone);
  ASSERT_TRUE(arrivals.WaitFor(1));
  EXPECT_EQ(arrivals.read(), "hello");
  EXPECT_EQ(arrivals.states(), std::vector<LinkState>{kLinkDone});

  ASSERT_EQ(accepted_.link().WriteBytes("0123456789", 10, 1000), kLinkDone);
  char reply[11] = {};
  uint32_t got = 0;
  ASSERT_EQ(client_.ReadBytes(reply, 10, 10000, &got), kLinkDone);
  EXPECT_EQ(got, 10u);
  EXPECT_STREQ(reply, "0123456789");

  // The client hangs up: the server side hears it once, and its reads say so.
  client_.Close();
  EXPECT_FALSE(client_.IsConnected());
  ASSERT_TRUE(arrivals.WaitFor(2));
  EXPECT_EQ(arrivals.states(), (std::vector<LinkState>{kLinkDone, kLinkDisconnected}));
  EXPECT_FALSE(accepted_.link().IsConnected());
  EXPECT_EQ(accepted_.link().ReadBytes(reply, 1, 1000), kLinkDisconnected);
}

TEST_F(TcpLinkTest, ReadsTimeOutOnTheProcessClock) {
  Connect();
  char reply[16] = {};
  uint32_t got = 99;
  const uint64_t before = clock_->total_slept();
  EXPECT_EQ(client_.ReadBytes(reply, sizeof(reply), 10000, &got), kLinkTimeout);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(clock_->total_slept() - before, 10000u);
  // Part of a reply: the bytes that came are kept.
  ASSERT_EQ(accepted_.link().WriteBytes("abc", 3, 1000), kLinkDone);
  const uint64_t second = clock_->total_slept();
  EXPECT_EQ(client_.ReadBytes(reply, 5, 100, &got), kLinkTimeout);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(reply, 3), "abc");
  EXPECT_EQ(clock_->total_slept() - second, 100u);
}

TEST_F(TcpLinkTest, ReadUpToTheStopByteLeavesTheRest) {
  Connect();
  ASSERT_EQ(accepted_.link().WriteBytes("@START 11+@NEXT", 15, 1000), kLinkDone);
  char text[64] = {};
  uint32_t got = 0;
  ASSERT_EQ(client_.ReadBytesBySS(text, sizeof(text) - 1, 5000, '+', &got), kLinkDone);
  EXPECT_STREQ(text, "@START 11+");
  EXPECT_EQ(got, 10u);
  // The rest waits; a maximum reached before the stop byte is a time-out.
  char rest[8] = {};
  EXPECT_EQ(client_.ReadBytesBySS(rest, 3, 5000, '+', &got), kLinkTimeout);
  EXPECT_STREQ(rest, "@NE");
  // Nothing more comes: the wait runs out.
  const uint64_t before = clock_->total_slept();
  EXPECT_EQ(client_.ReadBytesBySS(rest, 4, 5000, '+', &got), kLinkTimeout);
  EXPECT_EQ(std::string(rest, got), "XT");
  EXPECT_EQ(clock_->total_slept() - before, 5000u);
}

TEST_F(TcpLinkTest, WaitingBytesAreCountedAndPurged) {
  Connect();
  EXPECT_EQ(client_.GetBytesReceived(), 0);
  ASSERT_EQ(accepted_.link().WriteBytes("12345678", 8, 1000), kLinkDone);
  // The bytes are on their way; the count reaches 8 once they are there.
  const auto until = std::chrono::steady_clock::now() + kGuard;
  while (client_.GetBytesReceived() < 8 && std::chrono::steady_clock::now() < until) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 1);
  }
  EXPECT_EQ(client_.GetBytesReceived(), 8);
  client_.PurgeInput();
  EXPECT_EQ(client_.GetBytesReceived(), 0);
  char byte = 0;
  EXPECT_EQ(client_.ReadBytes(&byte, 1, 100), kLinkTimeout);
}

TEST_F(TcpLinkTest, AConnectionNobodyTakesIsClosed) {
  accepted_.Leave();
  Connect();
  char byte = 0;
  EXPECT_EQ(client_.ReadBytes(&byte, 1, 10000), kLinkDisconnected);
  EXPECT_FALSE(client_.IsConnected());
  // A write to a closed connection breaks without the broken-pipe signal ending the test.
  LinkState state = kLinkDone;
  for (int i = 0; i < 100 && state == kLinkDone; ++i) state = client_.WriteBytes("x", 1, 100);
  EXPECT_EQ(state, kLinkDisconnected);
}

// A handler on the same host listens on the station's port at an address of its own.
TEST_F(TcpLinkTest, AnotherListenerSharesThePortAtItsOwnAddress) {
  ServerAcceptTCP_Win any;
  AcceptInto accepted_any;
  any.SetIAcceptArrival(&accepted_any);
  ASSERT_EQ(any.CreateServer("", 0), kLinkDone);
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  const int on = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(any.Port());
  ::inet_pton(AF_INET, "127.0.0.2", &where.sin_addr);
  EXPECT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0)
      << std::strerror(errno);
  EXPECT_EQ(::listen(other, 1), 0);
  // Each address reaches its own listener.
  SocketTCP_Win to_other;
  ASSERT_EQ(to_other.ConnectToSever("127.0.0.2", any.Port()), kLinkDone);
  pollfd ready{other, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 10000), 1);
  SocketTCP_Win to_any;
  ASSERT_EQ(to_any.ConnectToSever("127.0.0.1", any.Port()), kLinkDone);
  EXPECT_TRUE(accepted_any.WaitFor(1));
  to_other.Close();
  to_any.Close();
  any.Close();
  ::close(other);
}

TEST(LinkTest, OperationsWithoutAConnection) {
  InstalledFakeClock clock;
  SocketTCP_Win link;
  char byte = 0;
  EXPECT_FALSE(link.IsConnected());
  EXPECT_EQ(link.ReadBytes(&byte, 1, 100), kLinkNotOpen);
  EXPECT_EQ(link.WriteBytes("x", 1, 100), kLinkNotOpen);
  EXPECT_EQ(link.ReadBytesBySS(&byte, 1, 100, '+'), kLinkNotOpen);
  EXPECT_EQ(link.GetBytesReceived(), -1);
  EXPECT_EQ(link.ConnectToSever("", 80), kLinkRefused);
  EXPECT_EQ(link.ConnectToSever(nullptr, 80), kLinkRefused);
  EXPECT_EQ(link.Attach(-1, "nobody"), kLinkRefused);
  // Nobody listens on a port the system just gave back.
  ServerAcceptTCP_Win server;
  ASSERT_EQ(server.CreateServer("127.0.0.1", 0), kLinkDone);
  const uint16_t port = server.Port();
  server.Close();
  EXPECT_FALSE(server.IsListening());
  EXPECT_EQ(link.ConnectToSever("127.0.0.1", port), kLinkRefused);
  EXPECT_EQ(server.CreateServer("not an address", 0), kLinkRefused);
  SerialPort_Win port_link;
  EXPECT_EQ(port_link.ConnectToSever("/nonexistent/tty"), kLinkRefused);
  EXPECT_EQ(port_link.Setup(9600, 8, kParityNone, kStopBitsOne), kLinkNotOpen);
  EXPECT_EQ(clock->total_slept(), 0u);
}

// A pseudo-terminal pair: the link opens the terminal side by its path, the test plays the
// device on the other side.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    path_ = ::ptsname(master_);
  }
  void TearDown() override {
    link_.Close();
    if (probe_ >= 0) ::close(probe_);
    if (master_ >= 0) ::close(master_);
  }
  termios Settings() {
    termios t{};
    EXPECT_EQ(::tcgetattr(link_fd_probe(), &t), 0);
    return t;
  }
  // The settings as the terminal side holds them, read through a second descriptor of it.
  int link_fd_probe() {
    if (probe_ < 0) probe_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return probe_;
  }
  void ClosePtyDevice() {
    ::close(master_);
    master_ = -1;
  }

  InstalledFakeClock clock_;
  int master_ = -1;
  int probe_ = -1;
  std::string path_;
  SerialPort_Win link_;
};

// A pseudo-terminal keeps 8 data bits without parity whatever it is told; the line settings
// themselves are checked on their own.
TEST_F(SerialLinkTest, SettingsReachTheTerminal) {
  ASSERT_EQ(link_.ConnectToSever(path_.c_str()), kLinkDone);
  EXPECT_TRUE(link_.IsConnected());
  termios raw = Settings();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);

  ASSERT_EQ(link_.Setup(9600, 8, kParityNone, kStopBitsOne), kLinkDone);
  termios t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B9600});
  EXPECT_EQ(::cfgetispeed(&t), speed_t{B9600});
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});

  ASSERT_EQ(link_.Setup(19200, 8, kParityNone, kStopBitsTwo), kLinkDone);
  t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B19200});
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);

  ASSERT_EQ(link_.SetupHandshake(), kLinkDone);
  EXPECT_NE(Settings().c_cflag & CRTSCTS, 0u);
  ASSERT_EQ(link_.SetupHandshake(false), kLinkDone);
  EXPECT_EQ(Settings().c_cflag & CRTSCTS, 0u);

  // A value a port does not take changes nothing.
  EXPECT_EQ(link_.Setup(12345, 8, kParityNone, kStopBitsOne), kLinkRefused);
  EXPECT_EQ(link_.Setup(9600, 9, kParityNone, kStopBitsOne), kLinkRefused);
  t = Settings();
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B19200});
}

TEST(SerialLineSettingsTest, DataBitsParityAndStopBits) {
  const struct {
    uint32_t baud;
    uint8_t bits;
    uint8_t parity;
    uint8_t stop;
    speed_t speed;
    tcflag_t flags;  // of CSIZE | PARENB | PARODD | CSTOPB
  } cases[] = {
      {9600, 8, kParityNone, kStopBitsOne, B9600, CS8},
      {19200, 7, kParityEven, kStopBitsOne, B19200, CS7 | PARENB},
      {115200, 7, kParityOdd, kStopBitsTwo, B115200, CS7 | PARENB | PARODD | CSTOPB},
      {50, 5, kParityNone, kStopBitsTwo, B50, CS5 | CSTOPB},
      {4000000, 6, kParityOdd, kStopBitsOne, B4000000, CS6 | PARENB | PARODD},
  };
  for (const auto& c : cases) {
    termios t{};
    t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CREAD;
    ASSERT_TRUE(SetLineSettings(t, c.baud, c.bits, c.parity, c.stop)) << c.baud;
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.flags) << c.baud;
    EXPECT_NE(t.c_cflag & CREAD, 0u) << "other flags are kept";
  }
  const struct {
    uint32_t baud;
    uint8_t bits;
    uint8_t parity;
    uint8_t stop;
  } refused[] = {{12345, 8, 0, 0}, {0, 8, 0, 0},    {9600, 4, 0, 0}, {9600, 9, 0, 0},
                 {9600, 8, 3, 0},  {9600, 8, 0, 1}, {9600, 8, 0, 3}};
  for (const auto& c : refused) {
    termios t{};
    t.c_cflag = CS8;
    EXPECT_FALSE(SetLineSettings(t, c.baud, c.bits, c.parity, c.stop));
    EXPECT_EQ(t.c_cflag, tcflag_t{CS8});
  }
}

TEST_F(SerialLinkTest, ReadsStopAtThePlusAndHangUpIsAnnounced) {
  Arrivals arrivals;
  link_.SetILinkArrival(&arrivals);
  ASSERT_EQ(link_.ConnectToSever(path_.c_str()), kLinkDone);
  const std::string sent = "@LANTest+@TIME";
  ASSERT_EQ(::write(master_, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(arrivals.WaitFor(1));
  EXPECT_EQ(arrivals.states().front(), kLinkDone);
  char text[32] = {};
  ASSERT_EQ(link_.ReadBytesBySS(text, sizeof(text) - 1, 5000, '+'), kLinkDone);
  EXPECT_STREQ(text, "@LANTest+");
  char rest[6] = {};
  ASSERT_EQ(link_.ReadBytes(rest, 5, 1000), kLinkDone);
  EXPECT_STREQ(rest, "@TIME");
  // Bytes written by the link reach the device.
  ASSERT_EQ(link_.WriteBytes("@TEST_DONE 0000+", 16, 1000), kLinkDone);
  char echo[17] = {};
  size_t have = 0;
  const auto until = std::chrono::steady_clock::now() + kGuard;
  while (have < 16 && std::chrono::steady_clock::now() < until) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(master_, echo + have, 16 - have);
      if (n > 0) have += static_cast<size_t>(n);
    }
  }
  EXPECT_STREQ(echo, "@TEST_DONE 0000+");

  ClosePtyDevice();
  ASSERT_TRUE(arrivals.WaitFor(2));
  EXPECT_EQ(arrivals.states().back(), kLinkDisconnected);
  EXPECT_FALSE(link_.IsConnected());
}

}  // namespace
}  // namespace brisa
