#pragma once

#include <cstdint>
#include <string>

#include "brisa/fd_link.h"

struct termios;

namespace brisa {

// Parities and stop bits of SerialPort_Win::Setup, numbered as the handler settings give them.
inline constexpr uint8_t kParityNone = 0;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 2;
inline constexpr uint8_t kStopBitsOne = 0;
inline constexpr uint8_t kStopBitsTwo = 2;

// Puts speed, data bits, parity and stop bits into terminal settings; false (settings unchanged)
// for a value a port does not take: a speed that is no standard rate from 50 to 4,000,000, data
// bits outside 5 to 8, another parity or stop-bit value.
bool SetLineSettings(termios& settings, uint32_t baud, uint8_t data_bits, uint8_t parity,
                     uint8_t stop_bits);

// A serial port, named by its device path ("/dev/ttyUSB0"), in raw mode: no echo, no line
// editing, no character translation, reads return what has arrived.
class SerialPort_Win : public FdLinkIO {
 public:
  SerialPort_Win() = default;
  LinkState ConnectToSever(const char* port_name);
  // Speed (a standard rate from 50 to 4,000,000), data bits 5 to 8, parity and stop bits as above.
  // kLinkRefused for a value the port does not take; kLinkNotOpen before ConnectToSever.
  LinkState Setup(uint32_t baud, uint8_t data_bits, uint8_t parity, uint8_t stop_bits);
  // Hardware handshake (RTS/CTS) on, or off.
  LinkState SetupHandshake(bool rts_cts = true);
};

}  // namespace brisa
