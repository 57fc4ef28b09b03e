/*
 * Makes TCP links, either by connecting to a host or by taking over a socket that is already
 * connected. Both ways drop the previous link first, switch the socket to non-blocking, note the
 * peer and pass the descriptor to Adopt.
 */
#include "brisa/socket_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brisa {

namespace {

// Reads the flags first so that the others set on the descriptor are kept.
bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

LinkState SocketTCP_Win::ConnectToSever(const char* address, uint16_t port) {
  Close();
  if (address == nullptr || *address == '\0') return kLinkRefused;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(address, service.c_str(), &hints, &found);
  if (resolved != 0 || found == nullptr) {
    LogFailure("link %d: %s does not resolve (%s)", GetID(), address, ::gai_strerror(resolved));
    return kLinkRefused;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int error = fd < 0 ? errno : 0;
  // The socket is still blocking here, so the call waits for the outcome. Only the first resolved
  // address is tried.
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0 || !SetNonBlocking(fd)) {
    if (fd >= 0) ::close(fd);
    LogFailure("link %d: no connection to %s:%u (%s)", GetID(), address, port,
               std::strerror(error));
    return kLinkRefused;
  }
  // Sends small writes at once rather than gathering them into larger packets.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  peer_ = std::string(address) + ":" + service;
  Adopt(fd, true);
  return kLinkDone;
}

// On refusal the socket is not closed and stays with the caller, but the earlier link is already
// gone.
LinkState SocketTCP_Win::Attach(int socket, const char* peer_address) {
  Close();
  if (socket < 0 || !SetNonBlocking(socket)) return kLinkRefused;
  peer_ = peer_address != nullptr ? peer_address : "";
  Adopt(socket, true);
  return kLinkDone;
}

}  // namespace brisa
