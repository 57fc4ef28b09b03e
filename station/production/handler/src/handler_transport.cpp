/*
 * Opens a serial port, a client socket, or a server together with a client socket, and closes
 * whatever was open before each of them. A connect answers with the first state that is not
 * kLinkDone.
 */
#include "station/handler/handler_transport.h"

namespace station::handler {

brisa::LinkState CHandlerTransport::ConnectSerial(const char* port_name, bool handshake_off) {
  Close();
  brisa::LinkState state = serial_.ConnectToSever(port_name);
  if (state == brisa::kLinkDone) {
    state = serial_.Setup(kSerialBaud, 8, brisa::kParityNone, brisa::kStopBitsOne);
  }
  if (state == brisa::kLinkDone && handshake_off) state = serial_.SetupHandshake(false);
  // A port that opened but could not be set up is closed again, so IsConnected does not count it.
  if (state != brisa::kLinkDone) serial_.Close();
  return state;
}

brisa::LinkState CHandlerTransport::ConnectClient(const char* address, uint16_t port) {
  Close();
  return socket_.ConnectToSever(address, port);
}

brisa::LinkState CHandlerTransport::ListenAndConnect(const char* address, uint16_t port) {
  Close();
  brisa::LinkState state = server_.CreateServer("", port);
  if (state == brisa::kLinkDone) state = socket_.ConnectToSever(address, port);
  // Server and socket are only kept as a pair: if either fails, both are closed.
  if (state != brisa::kLinkDone) Close();
  return state;
}

void CHandlerTransport::Close() {
  // The links first: a wait of the server's thread ends when the answering link closes.
  socket_.Close();
  serial_.Close();
  server_.Close();
}

bool CHandlerTransport::IsConnected() const {
  return serial_.IsConnected() || socket_.IsConnected();
}

}  // namespace station::handler
