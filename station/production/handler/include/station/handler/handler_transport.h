#pragma once

#include <cstdint>

#include "brisa/link_io.h"
#include "brisa/serial_port.h"
#include "brisa/server_accept_tcp.h"
#include "brisa/socket_tcp.h"

namespace station::handler {

// The transports of a handler link, owned by the window: a serial port, a TCP client, and for the
// HT3309 link over TCP a server next to the client. Give the handler SerialLink() or TcpLink() (and
// Server()) before connecting. Close ends every I/O thread (joins it) before it returns.
class CHandlerTransport {
 public:
  static constexpr uint32_t kSerialBaud = 9600;

  CHandlerTransport() = default;
  ~CHandlerTransport() { Close(); }
  CHandlerTransport(const CHandlerTransport&) = delete;
  CHandlerTransport& operator=(const CHandlerTransport&) = delete;

  brisa::ILinkIO* SerialLink() { return &serial_; }
  brisa::ILinkIO* TcpLink() { return &socket_; }
  brisa::IAcceptIO* Server() { return &server_; }

  // The serial port by its path, 9600 baud, 8 data bits, no parity, one stop bit; handshake off
  // when asked. On failure the port is closed again.
  brisa::LinkState ConnectSerial(const char* port_name, bool handshake_off = false);
  // A TCP client connection to address:port.
  brisa::LinkState ConnectClient(const char* address, uint16_t port);
  // A server listening on every address at `port` and a client connection to address:port; both
  // must succeed, else both are closed.
  brisa::LinkState ListenAndConnect(const char* address, uint16_t port);

  // Closes whatever is open; the I/O and accept threads have ended when it returns.
  void Close();
  // The connected link (serial or TCP) is still connected.
  bool IsConnected() const;

 private:
  brisa::SerialPort_Win serial_;
  brisa::SocketTCP_Win socket_;
  brisa::ServerAcceptTCP_Win server_;
};

}  // namespace station::handler
