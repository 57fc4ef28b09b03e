#pragma once

// A handler link against a scripted handler: over a TCP connection on the loopback address, a
// pseudo-terminal pair whose slave is the station's serial port, or (HT3309) the station's server
// taking one connection per message while its answers go to a listener of the handler's own.
// Waits of the station run on a stepping clock; the test's own waits for the I/O thread are
// bounded guards of real time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/handler/emax_handler.h"
#include "station/handler/handler_transport.h"
#include "station/handler/ht3309_handler.h"
#include "station/handler/ht3312_handler.h"

namespace station::handler::testing {

inline constexpr auto kGuard = std::chrono::seconds(20);

// Waits until `done` holds, looking every millisecond; false after the guard time.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The process clock of a test: a sleep advances it at once (and yields a microsecond per
// millisecond, so other threads go on). A hook set with AtNextSleep runs on the sleeping thread
// the next time anyone sleeps: the moment the station waits for bytes that have not come.
class SteppingClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_ms_.load(); }
  void SleepMs(uint32_t ms) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook.swap(hook_);
    }
    if (hook) hook();
    if (frozen_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    now_ms_ += ms;
    std::this_thread::sleep_for(std::chrono::microseconds(ms));
  }
  platform::LocalDateTime LocalNow() override {
    platform::LocalDateTime local;
    local.tm.tm_year = 125;
    local.tm.tm_mon = 5;
    local.tm.tm_mday = 7;
    return local;
  }
  // A frozen clock does not move: a wait on it lasts until something else ends it.
  void Freeze() { frozen_ = true; }
  void AtNextSleep(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::atomic<uint64_t> now_ms_{1000};
  std::atomic<bool> frozen_{false};
  std::mutex mutex_;
  std::function<void()> hook_;
};

enum class Family { kEmax, kEmaxSorting, kHt3309, kHt3312 };
enum class Transport { kTcp, kPty };

inline const char* FamilyName(Family family) {
  switch (family) {
    case Family::kEmax:
      return "Emax";
    case Family::kEmaxSorting:
      return "EmaxSorting";
    case Family::kHt3309:
      return "Ht3309";
    case Family::kHt3312:
      return "Ht3312";
  }
  return "?";
}

inline std::unique_ptr<CHandlerLink> MakeHandler(Family family) {
  switch (family) {
    case Family::kEmax:
      return std::make_unique<CEmaxHandler>();
    case Family::kEmaxSorting:
      return std::make_unique<CEmaxSortingHandler>();
    case Family::kHt3309:
      return std::make_unique<CHT3309Handler>();
    case Family::kHt3312:
      return std::make_unique<CHT3312Handler>();
  }
  return nullptr;
}

// Each event the link raised, with the process clock's time when it came.
struct RaisedEvent {
  int event;
  uint64_t at_ms;
};

class EventRecorder {
 public:
  static void Notify(int event, void* user) {
    auto* self = static_cast<EventRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    self->events_.push_back({event, platform::TickCountMs()});
    self->changed_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return events_.size() >= count; });
  }
  std::vector<RaisedEvent> raised() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> events() {
    std::vector<int> out;
    for (const RaisedEvent& e : raised()) out.push_back(e.event);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RaisedEvent> events_;
};

struct LogLine {
  uint32_t level;
  std::string text;
};

// The lines of a log file without their time stamps.
inline std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find('[');
    const size_t close = line.find("] ", open);
    if (open == std::string::npos || close == std::string::npos) continue;
    lines.push_back({static_cast<uint32_t>(std::stoul(line.substr(open + 1, close - open - 1))),
                     line.substr(close + 2)});
  }
  return lines;
}

// The index of the first line at or after `from` with the level whose text starts with `text`;
// -1 when there is none.
inline int FindLine(const std::vector<LogLine>& lines, uint32_t level, std::string_view text,
                    size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].level == level && std::string_view(lines[i].text).substr(0, text.size()) == text) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A program folder of the test's own (the logs go below it) and the stepping clock in force.
class StationScope {
 public:
  SteppingClock& clock() { return clock_; }
  std::string folder() const { return folder_.path(); }

 private:
  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_{folder_.path()};
  SteppingClock clock_;
  platform::ScopedClock scoped_clock_{clock_};
};

// One handler object on one transport with the scripted handler's ends.
class HandlerRig {
 public:
  HandlerRig(Family family, Transport transport) : handler_(MakeHandler(family)) {
    server_mode_ = family == Family::kHt3309 && transport == Transport::kTcp;
    if (transport == Transport::kPty) {
      OpenPty();
    } else if (server_mode_) {
      OpenServerMode();
    } else {
      OpenClient();
    }
    handler_->SetNotify(&EventRecorder::Notify, &recorder_);
  }
  ~HandlerRig() {
    transport_.Close();
    CloseFd(message_fd_);
    CloseFd(stream_fd_);
    CloseFd(listen_fd_);
  }

  bool ok() const { return ok_; }
  bool server_mode() const { return server_mode_; }
  CHandlerLink& handler() { return *handler_; }
  template <typename T>
  T& as() {
    return static_cast<T&>(*handler_);
  }
  CHandlerTransport& transport() { return transport_; }
  EventRecorder& recorder() { return recorder_; }
  SteppingClock& clock() { return scope_.clock(); }

  // Writes bytes of the current message (server mode: on its connection, opened when none is).
  void Write(std::string_view bytes) {
    std::lock_guard lock(fd_mutex_);
    int fd = stream_fd_;
    if (server_mode_) {
      if (message_fd_ < 0) message_fd_ = ConnectTo("127.0.0.1", port_);
      fd = message_fd_;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Ends the current message: in server mode its connection closes; a stream goes on.
  void EndMessage() {
    std::lock_guard lock(fd_mutex_);
    if (server_mode_) CloseFd(message_fd_);
  }
  // The handler hangs up while a message is under way (server mode: the message's connection).
  void HangUp() {
    std::lock_guard lock(fd_mutex_);
    if (server_mode_) {
      CloseFd(message_fd_);
    } else {
      CloseFd(stream_fd_);
    }
  }
  // The handler closes the link the station answers on.
  void CloseLink() {
    std::lock_guard lock(fd_mutex_);
    CloseFd(stream_fd_);
  }

  // What the station sent, once `count` bytes came.
  std::string Sent(size_t count) {
    std::string got;
    WaitUntil([&] {
      char bytes[256];
      pollfd p{stream_fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) {
        const ssize_t n = ::read(stream_fd_, bytes, sizeof(bytes));
        if (n > 0) got.append(bytes, static_cast<size_t>(n));
      }
      return got.size() >= count;
    });
    return got;
  }

  std::vector<LogLine> Log() { return ReadLog(handler_->log().CurrentFilePath()); }
  // Waits until the log holds the line (after `after`, when given); its index or -1.
  int WaitForLine(uint32_t level, std::string_view text, int after = -1) {
    int found = -1;
    WaitUntil([&] {
      found = FindLine(Log(), level, text, static_cast<size_t>(after + 1));
      return found >= 0;
    });
    return found;
  }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  static int ConnectTo(const char* address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // A listener at `address` (port 0: a free one), shared with the station's server.
  void Listen(const char* address) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    socklen_t length = sizeof(where);
    ok_ = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0 &&
          ::listen(listen_fd_, 1) == 0 &&
          ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&where), &length) == 0;
    port_ = ntohs(where.sin_port);
  }
  void Accept() {
    pollfd p{listen_fd_, POLLIN, 0};
    ok_ = ok_ && ::poll(&p, 1, 10000) == 1;
    stream_fd_ = ok_ ? ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ok_ = ok_ && stream_fd_ >= 0;
  }
  void OpenClient() {
    Listen("127.0.0.1");
    handler_->SetLinkIO(transport_.TcpLink());
    ok_ = ok_ && transport_.ConnectClient("127.0.0.1", port_) == brisa::kLinkDone;
    Accept();
  }
  void OpenServerMode() {
    Listen("127.0.0.2");
    auto& ht3309 = static_cast<CHT3309Handler&>(*handler_);
    ht3309.SetLinkIO(transport_.TcpLink());
    ht3309.SetAcceptIO(transport_.Server());
    ok_ = ok_ && transport_.ListenAndConnect("127.0.0.2", port_) == brisa::kLinkDone;
    Accept();
  }
  void OpenPty() {
    int slave = -1;
    char name[256] = {};
    ok_ = ::openpty(&stream_fd_, &slave, name, nullptr, nullptr) == 0;
    handler_->SetLinkIO(transport_.SerialLink());
    ok_ = ok_ && transport_.ConnectSerial(name) == brisa::kLinkDone;
    CloseFd(slave);
  }

  StationScope scope_;
  EventRecorder recorder_;
  std::unique_ptr<CHandlerLink> handler_;
  CHandlerTransport transport_;
  bool ok_ = false;
  bool server_mode_ = false;
  int listen_fd_ = -1;
  // The clock's hooks write and hang up on the station's thread too.
  std::mutex fd_mutex_;
  int stream_fd_ = -1;   // the station's link: TCP connection or the terminal's master
  int message_fd_ = -1;  // server mode: the connection of the current message
  uint16_t port_ = 0;
};

}  // namespace station::handler::testing
