/*
 * Opens a serial device in raw mode and sets its line parameters through termios. ConnectToSever
 * comes first and hands the descriptor to Adopt; Setup and SetupHandshake then work on that open
 * port and return kLinkNotOpen without one. Both read the current settings, change their own part
 * and write them back, so they can be called in either order.
 */
#include "brisa/serial_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisa {

namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};
// termios takes rates as named codes, not as plain numbers, so a rate can be used only if it is
// listed here.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Needs an exact match: 9600 is found, 9601 is not, and then code stays unwritten.
bool SpeedCode(uint32_t baud, speed_t* code) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

// The default stands for 8, because SetLineSettings has refused sizes outside 5 to 8 before
// calling this.
tcflag_t SizeBits(uint8_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

LinkState SerialPort_Win::ConnectToSever(const char* port_name) {
  Close();
  if (port_name == nullptr || *port_name == '\0') return kLinkRefused;
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
  // from waiting for a carrier signal.
  const int fd = ::open(port_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LogFailure("link %d: %s does not open (%s)", GetID(), port_name, std::strerror(errno));
    return kLinkRefused;
  }
  termios settings{};
  // This fails on anything that is not a terminal device, which sorts out ordinary files.
  if (::tcgetattr(fd, &settings) != 0) {
    LogFailure("link %d: %s is no serial port (%s)", GetID(), port_name, std::strerror(errno));
    ::close(fd);
    return kLinkRefused;
  }
  ::cfmakeraw(&settings);
  // CLOCAL ignores the modem status lines and CREAD switches the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    LogFailure("link %d: %s refuses raw mode (%s)", GetID(), port_name, std::strerror(errno));
    ::close(fd);
    return kLinkRefused;
  }
  // Up to here each failure closes fd itself; from here on the link holds it.
  Adopt(fd, false);
  return kLinkDone;
}

bool SetLineSettings(termios& settings, uint32_t baud, uint8_t data_bits, uint8_t parity,
                     uint8_t stop_bits) {
  speed_t speed = 0;
  // All values are checked before the first change, so a refusal leaves settings as they were.
  if (!SpeedCode(baud, &speed) || data_bits < 5 || data_bits > 8 || parity > kParityEven ||
      (stop_bits != kStopBitsOne && stop_bits != kStopBitsTwo)) {
    return false;
  }
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  // The old size, parity and stop bits are cleared first, or they would mix with the new ones. For
  // 7 data bits, even parity and one stop bit, CS7 and PARENB end up set.
  settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | SizeBits(data_bits);
  if (parity != kParityNone) settings.c_cflag |= PARENB;
  if (parity == kParityOdd) settings.c_cflag |= PARODD;
  if (stop_bits == kStopBitsTwo) settings.c_cflag |= CSTOPB;
  return true;
}

LinkState SerialPort_Win::Setup(uint32_t baud, uint8_t data_bits, uint8_t parity,
                                uint8_t stop_bits) {
  const int port = fd();
  if (port < 0) return kLinkNotOpen;
  termios settings{};
  if (::tcgetattr(port, &settings) != 0) return kLinkRefused;
  if (!SetLineSettings(settings, baud, data_bits, parity, stop_bits)) return kLinkRefused;
  return ::tcsetattr(port, TCSANOW, &settings) == 0 ? kLinkDone : kLinkRefused;
}

LinkState SerialPort_Win::SetupHandshake(bool rts_cts) {
  const int port = fd();
  if (port < 0) return kLinkNotOpen;
  termios settings{};
  if (::tcgetattr(port, &settings) != 0) return kLinkRefused;
  if (rts_cts) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~CRTSCTS;
  }
  return ::tcsetattr(port, TCSANOW, &settings) == 0 ? kLinkDone : kLinkRefused;
}

}  // namespace brisa
