#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "brisa/link_io.h"

namespace brisa {

// A TCP server: one accept thread hands each connection to the arrival object, which takes it
// (TakeAcceptedSocket, usually into SocketTCP_Win::Attach) or lets it be closed.
class ServerAcceptTCP_Win : public IAcceptIO {
 public:
  ServerAcceptTCP_Win();
  ~ServerAcceptTCP_Win() override;
  ServerAcceptTCP_Win(const ServerAcceptTCP_Win&) = delete;
  ServerAcceptTCP_Win& operator=(const ServerAcceptTCP_Win&) = delete;

  // Listens on `address` ("" or "0.0.0.0" for every address) and `port` (0: a free port, see
  // Port). kLinkRefused when the address does not resolve or cannot be bound.
  LinkState CreateServer(const char* address, uint16_t port);
  // The port listened on.
  uint16_t Port() const { return port_; }

  void Close() override;
  bool IsListening() const override;
  int TakeAcceptedSocket() override;
  std::string GetPeerAddress() const override;
  void SetIAcceptArrival(IAcceptArrival* arrival) override;

 private:
  void AcceptLoop();

  std::atomic<int> listen_fd_{-1};
  uint16_t port_ = 0;
  std::atomic<IAcceptArrival*> arrival_{nullptr};
  std::thread thread_;
  int wake_[2] = {-1, -1};
  mutable std::mutex accepted_mutex_;
  int accepted_ = -1;
  std::string peer_;
};

}  // namespace brisa
