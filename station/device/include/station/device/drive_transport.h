#pragma once

#include <cstdint>

#include "win_types.h"

namespace station {

// The station's handle to one piece of USB storage hardware: a drive, a host controller or a hub.
class CDriveTransport {
 public:
  CDriveTransport();
  virtual ~CDriveTransport();
  CDriveTransport(const CDriveTransport&) = delete;
  CDriveTransport& operator=(const CDriveTransport&) = delete;

  // Opens a path: "sim:<folder>" for a simulated drive, a device node otherwise.
  bool Open(const char* path);
  // Takes a drive handle opened elsewhere (platform::OpenDrive or platform::AdoptDrive); the
  // transport closes it.
  bool Adopt(HANDLE drive, const char* path);
  bool Close();

  // Sends a 16-byte command block with a data-in (device to host) or data-out phase by the route
  // the transport's fields select; length 0 is no data phase.
  bool SendDataIn(const uint8_t* block, void* buffer, uint32_t length);
  bool SendDataOut(const uint8_t* block, const void* buffer, uint32_t length);
};

}  // namespace station
