/*
 * Listens on an IPv4 TCP port and reports each accepted connection to an IAcceptArrival handler
 * from a thread of its own. CreateServer prepares the socket and the wake_ pipe and then starts
 * AcceptLoop, which waits on both. The loop puts a new socket into accepted_ under accepted_mutex_
 * and calls the handler, which takes it with TakeAcceptedSocket. Close writes to the pipe to end
 * the loop.
 */
#include "brisa/server_accept_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brisa/file_log.h"
#include "log_levels.h"

namespace brisa {

namespace {

constexpr int kBacklog = 8;

}  // namespace

ServerAcceptTCP_Win::ServerAcceptTCP_Win() = default;

ServerAcceptTCP_Win::~ServerAcceptTCP_Win() {
  Close();
}

// Stops an earlier server first, even if the new one then fails. A null or empty address listens
// on all interfaces.
LinkState ServerAcceptTCP_Win::CreateServer(const char* address, uint16_t port) {
  Close();
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (address == nullptr || *address == '\0') {
    where.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address, &where.sin_addr) != 1) {
    if (GetFileLog() != nullptr) {
      GetFileLog()->LogMessage(kErrorLevel, "server %d: %s is no IPv4 address", GetID(), address);
    }
    return kLinkRefused;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return kLinkRefused;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // A handler on the same host may listen on the same port at one address of its own.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  // getsockname writes the bound address back into where, so with port 0 port_ receives the number
  // the system picked.
  socklen_t length = sizeof(where);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 ||
      ::listen(fd, kBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    // Saved at once because close may change errno.
    const int error = errno;
    ::close(fd);
    if (GetFileLog() != nullptr) {
      GetFileLog()->LogMessage(kErrorLevel, "server %d: cannot listen on port %u (%s)", GetID(),
                               port, std::strerror(error));
    }
    return kLinkRefused;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    wake_[0] = wake_[1] = -1;
    return kLinkRefused;
  }
  port_ = ntohs(where.sin_port);
  listen_fd_ = fd;
  // Started last, since the loop reads listen_fd_ and wake_ as it begins.
  thread_ = std::thread(&ServerAcceptTCP_Win::AcceptLoop, this);
  return kLinkDone;
}

void ServerAcceptTCP_Win::Close() {
  // The order matters: wake the loop, wait for it to end, and only then close the descriptors it
  // polls.
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) {
    // A handler may call Close on the accept thread itself, and a thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  for (int& end : wake_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  const int fd = listen_fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  port_ = 0;
}

bool ServerAcceptTCP_Win::IsListening() const {
  return listen_fd_.load() >= 0;
}

// The caller becomes the owner and must close the socket. A second call returns -1 until another
// connection arrives.
int ServerAcceptTCP_Win::TakeAcceptedSocket() {
  std::lock_guard lock(accepted_mutex_);
  const int fd = accepted_;
  accepted_ = -1;
  return fd;
}

std::string ServerAcceptTCP_Win::GetPeerAddress() const {
  std::lock_guard lock(accepted_mutex_);
  return peer_;
}

void ServerAcceptTCP_Win::SetIAcceptArrival(IAcceptArrival* arrival) {
  arrival_ = arrival;
}

void ServerAcceptTCP_Win::AcceptLoop() {
  const int listen_fd = listen_fd_.load();
  const int wake = wake_[0];
  while (true) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop signal is looked at before a waiting connection, so Close wins when both are ready.
    if (ready > 0 && fds[1].revents != 0) return;
    // Loaded anew after each wait, so a handler set while the server runs is used for the next
    // arrival.
    IAcceptArrival* arrival = arrival_.load();
    if (ready < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      if (arrival != nullptr) arrival->AcceptArrival(this, kLinkDisconnected);
      return;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    // The connection may be gone again by now; the listening socket does not block, so the loop
    // just waits for the next one.
    if (fd < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
    {
      std::lock_guard lock(accepted_mutex_);
      accepted_ = fd;
      peer_ = text;
    }
    // The handler has to take the socket during this call.
    if (arrival != nullptr) arrival->AcceptArrival(this, kLinkDone);
    // A connection nobody took is closed.
    const int left = TakeAcceptedSocket();
    if (left >= 0) ::close(left);
  }
}

}  // namespace brisa
