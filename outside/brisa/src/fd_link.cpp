#include "brisa/fd_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "brisa/file_log.h"
#include "log_levels.h"
#include "platform/clock.h"

namespace brisa {

namespace {

// Every wait is a short real wait for the descriptor, then the rest of a slice paused on the
// process clock as a wait for the peer, so that a fake clock runs a time-out at once (unless the
// peer is a thread of the process that can still run) and the real one loses little.
constexpr int kRealWaitMs = 1;
constexpr uint32_t kClockSliceMs = 50;
// How often the I/O thread looks again at bytes it announced that nobody has read yet.
constexpr int kHeldRecheckMs = 10;

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A time-out on the process clock.
class Deadline {
 public:
  explicit Deadline(uint32_t timeout_ms)
      : start_(platform::TickCountMs()), timeout_ms_(timeout_ms) {}
  // Pauses the next slice on the process clock; false once the time is up.
  bool SleepSlice() const {
    const uint64_t elapsed = platform::TickCountMs() - start_;
    if (elapsed >= timeout_ms_) return false;
    platform::PauseForOthers(
        static_cast<uint32_t>(std::min<uint64_t>(kClockSliceMs, timeout_ms_ - elapsed)));
    return true;
  }

 private:
  uint64_t start_;
  uint32_t timeout_ms_;
};

}  // namespace

FdLinkIO::FdLinkIO() = default;

FdLinkIO::~FdLinkIO() {
  Close();
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void FdLinkIO::Adopt(int fd, bool socket) {
  Close();
  socket_ = socket;
  lost_ = false;
  fd_ = fd;
  std::lock_guard lock(thread_mutex_);
  if (arrival_.load() != nullptr) StartThreadLocked();
}

void FdLinkIO::Close() {
  closing_ = true;
  {
    std::lock_guard lock(thread_mutex_);
    StopThreadLocked();
  }
  {
    std::unique_lock lock(io_mutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  closing_ = false;
}

bool FdLinkIO::IsConnected() const {
  // A link being closed is no longer connected: a wait on its I/O thread can see it and end.
  return fd_.load() >= 0 && !lost_.load() && !closing_.load();
}

void FdLinkIO::SetILinkArrival(ILinkArrival* arrival) {
  std::lock_guard lock(thread_mutex_);
  arrival_ = arrival;
  if (arrival != nullptr && fd_.load() >= 0) StartThreadLocked();
}

void FdLinkIO::StartThreadLocked() {
  if (thread_.joinable()) {
    // A thread that ended on a hang-up, or one closed from its own callback.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    if (!stop_thread_.load() && wake_[0] >= 0) return;  // still running
    StopThreadLocked();
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
    LogFailure("link %d: no I/O thread (pipe: errno %d)", GetID(), errno);
    return;
  }
  stop_thread_ = false;
  thread_ = std::thread(&FdLinkIO::IoLoop, this, fd_.load());
}

void FdLinkIO::StopThreadLocked() {
  stop_thread_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Closed from its own callback: the loop sees the stop when the callback returns, and the
      // next start or the destructor joins it.
      return;
    }
    thread_.join();
  }
  for (int& end : wake_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

void FdLinkIO::IoLoop(int fd) {
  int announced = 0;  // bytes waiting at the last announcement that nobody has read since
  uint64_t reads_then = 0;
  const short hangup_events = static_cast<short>(POLLHUP | POLLERR | (socket_ ? POLLRDHUP : 0));
  while (!stop_thread_.load()) {
    const bool held = announced > 0 && reads_.load() == reads_then;
    pollfd fds[2] = {{fd, static_cast<short>(held ? hangup_events : (POLLIN | hangup_events)), 0},
                     {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, held ? kHeldRecheckMs : -1);
    if (stop_thread_.load() || (ready > 0 && fds[1].revents != 0)) return;
    if (ready < 0 && errno != EINTR) return;
    if ((fds[0].revents & POLLNVAL) != 0) return;
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
    ILinkArrival* arrival = arrival_.load();
    if (held && waiting <= announced && (fds[0].revents & hangup_events) == 0) {
      if (reads_.load() != reads_then) announced = 0;
      continue;
    }
    if (waiting > 0 && (!held || waiting > announced)) {
      announced = waiting;
      reads_then = reads_.load();
      if (arrival != nullptr) arrival->LinkArrival(this, kLinkDone);
      continue;
    }
    const bool orderly_close = socket_ && (fds[0].revents & POLLIN) != 0 && waiting == 0;
    if ((fds[0].revents & hangup_events) != 0 || orderly_close) {
      lost_ = true;
      if (arrival != nullptr) arrival->LinkArrival(this, kLinkDisconnected);
      return;
    }
    announced = 0;
  }
}

void FdLinkIO::WaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, kRealWaitMs);
}

LinkState FdLinkIO::ReadSome(int fd, uint8_t* buffer, uint32_t count, uint32_t* done) {
  while (*done < count) {
    const ssize_t n = ::read(fd, buffer + *done, count - *done);
    if (n > 0) {
      *done += static_cast<uint32_t>(n);
      reads_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && WouldBlock(errno)) return kLinkDone;
    // End of a connection (0 from a socket, or from a terminal in raw mode, which without bytes
    // says EAGAIN) or a broken one (a hung-up terminal may also read EIO).
    lost_ = true;
    return kLinkDisconnected;
  }
  return kLinkDone;
}

LinkState FdLinkIO::WriteSome(int fd, const uint8_t* data, uint32_t count, uint32_t* done) {
  while (*done < count) {
    const ssize_t n = socket_.load() ? ::send(fd, data + *done, count - *done, MSG_NOSIGNAL)
                                     : ::write(fd, data + *done, count - *done);
    if (n > 0) {
      *done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && WouldBlock(errno)) return kLinkDone;
    lost_ = true;
    return kLinkDisconnected;
  }
  return kLinkDone;
}

LinkState FdLinkIO::ReadBytes(void* buffer, uint32_t count, uint32_t timeout_ms, uint32_t* got) {
  uint32_t done = 0;
  if (got != nullptr) *got = 0;
  if (buffer == nullptr && count != 0) return kLinkRefused;
  std::shared_lock lock(io_mutex_);
  const int fd = fd_.load();
  if (fd < 0) return kLinkNotOpen;
  Deadline deadline(timeout_ms);
  LinkState state = kLinkDone;
  while (done < count) {
    WaitReady(fd, POLLIN);
    if (closing_.load()) {
      state = kLinkNotOpen;
      break;
    }
    state = ReadSome(fd, static_cast<uint8_t*>(buffer), count, &done);
    if (state != kLinkDone || done == count) break;
    if (!deadline.SleepSlice()) {
      state = kLinkTimeout;
      break;
    }
  }
  if (got != nullptr) *got = done;
  return state;
}

LinkState FdLinkIO::ReadBytesBySS(void* buffer, uint32_t maximum, uint32_t timeout_ms, uint8_t stop,
                                  uint32_t* got) {
  uint32_t done = 0;
  if (got != nullptr) *got = 0;
  if (buffer == nullptr || maximum == 0) return kLinkRefused;
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::shared_lock lock(io_mutex_);
  const int fd = fd_.load();
  if (fd < 0) return kLinkNotOpen;
  Deadline deadline(timeout_ms);
  LinkState state = kLinkTimeout;
  while (done < maximum) {
    WaitReady(fd, POLLIN);
    if (closing_.load()) {
      state = kLinkNotOpen;
      break;
    }
    // One byte at a time: what follows the stop byte stays for the next read.
    const uint32_t before = done;
    const LinkState read = ReadSome(fd, bytes, done + 1, &done);
    if (read != kLinkDone) {
      state = read;
      break;
    }
    if (done > before) {
      if (bytes[before] == stop) {
        state = kLinkDone;
        break;
      }
      continue;
    }
    if (!deadline.SleepSlice()) break;
  }
  if (got != nullptr) *got = done;
  return state;
}

LinkState FdLinkIO::WriteBytes(const void* data, uint32_t count, uint32_t timeout_ms) {
  if (data == nullptr && count != 0) return kLinkRefused;
  std::shared_lock lock(io_mutex_);
  const int fd = fd_.load();
  if (fd < 0) return kLinkNotOpen;
  Deadline deadline(timeout_ms);
  uint32_t done = 0;
  while (done < count) {
    if (closing_.load()) return kLinkNotOpen;
    const LinkState state = WriteSome(fd, static_cast<const uint8_t*>(data), count, &done);
    if (state != kLinkDone) return state;
    if (done == count) break;
    WaitReady(fd, POLLOUT);
    if (!deadline.SleepSlice()) return kLinkTimeout;
  }
  return kLinkDone;
}

void FdLinkIO::PurgeInput() {
  std::shared_lock lock(io_mutex_);
  const int fd = fd_.load();
  if (fd < 0) return;
  if (!socket_.load()) ::tcflush(fd, TCIFLUSH);
  uint8_t scrap[512];
  ssize_t n;
  while ((n = ::read(fd, scrap, sizeof(scrap))) > 0) reads_ += static_cast<uint64_t>(n);
}

int FdLinkIO::GetBytesReceived() {
  std::shared_lock lock(io_mutex_);
  const int fd = fd_.load();
  if (fd < 0) return -1;
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) return -1;
  return waiting;
}

void FdLinkIO::LogFailure(const char* format, ...) {
  FileLog* log = GetFileLog();
  if (log == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log->LogMessage(kErrorLevel, "%s", text);
}

}  // namespace brisa
