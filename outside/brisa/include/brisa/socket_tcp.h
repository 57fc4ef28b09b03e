#pragma once

#include <cstdint>
#include <string>

#include "brisa/fd_link.h"

namespace brisa {

// A TCP client connection (or an accepted one, attached).
class SocketTCP_Win : public FdLinkIO {
 public:
  SocketTCP_Win() = default;
  // Connects to `address` (a dotted IPv4 address or a host name) and `port`; kLinkRefused when the
  // address does not resolve or nobody accepts, with the reason in the link's log.
  LinkState ConnectToSever(const char* address, uint16_t port);
  // Takes an accepted connection's socket (the link owns it from now on).
  LinkState Attach(int socket, const char* peer_address);
  const std::string& PeerAddress() const { return peer_; }

 private:
  std::string peer_;
};

}  // namespace brisa
