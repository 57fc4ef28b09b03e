/*
 * Holds one device handle at a time, with its path, its ownership and an optional hub port, and
 * sends command blocks through it by one of three routes. The openers for volumes, physical drives
 * and host controllers build a device path and share Open, while Adopt and Borrow take a handle
 * the caller already has. A new handle is taken only after the earlier one is closed. The port
 * index decides first which route SendDataIn and SendDataOut use.
 */
#include "station/device/drive_transport.h"

#include <cstdio>

#include "platform/device_open.h"
#include "platform/storage_io.h"

namespace station {

namespace {

constexpr size_t kWorkBufferSize = 1024;

// INVALID_HANDLE_VALUE of the original interface: a handle that names nothing.
HANDLE InvalidHandleValue() {
  return reinterpret_cast<HANDLE>(~uintptr_t{0});
}

}  // namespace

CDriveTransport::CDriveTransport() : work_buffer_(kWorkBufferSize, 0) {}

CDriveTransport::~CDriveTransport() {
  Close();
}

bool CDriveTransport::Open(const char* path) {
  Close();
  port_index_ = kNoPortIndex;
  return OpenPath(path);
}

// Does not close an earlier handle, so a caller must run Close first, as Open and OpenOnHubPort
// do. path_ changes even when the open fails.
bool CDriveTransport::OpenPath(const char* path) {
  path_ = path == nullptr ? std::string() : std::string(path);
  HANDLE handle = platform::OpenDevice(path);
  if (handle == nullptr) return false;
  handle_ = handle;
  open_ = 1;
  return true;
}

bool CDriveTransport::Adopt(HANDLE drive, const char* path) {
  Close();
  port_index_ = kNoPortIndex;
  path_ = path == nullptr ? std::string() : std::string(path);
  // By now the earlier handle is closed and path_ replaced, so a refused handle leaves the object
  // closed. An accepted one is owned and will be closed by Close.
  if (drive == nullptr || drive == InvalidHandleValue()) return false;
  handle_ = drive;
  open_ = 1;
  return true;
}

bool CDriveTransport::Borrow(HANDLE drive, const char* path) {
  if (!Adopt(drive, path)) return false;
  // Set after Adopt, because the Close inside Adopt clears the flag along with the handle it
  // drops.
  borrowed_ = true;
  return true;
}

bool CDriveTransport::Close() {
  if (open_ == 0) return false;
  // A borrowed handle is only forgotten here; closing it stays with its owner.
  if (!borrowed_) platform::CloseDrive(handle_);
  borrowed_ = false;
  handle_ = nullptr;
  open_ = 0;
  port_index_ = kNoPortIndex;
  return true;
}

bool CDriveTransport::OpenVolume(char letter) {
  // The path takes six characters and the terminating zero, so it fits the eight bytes.
  char path[8];
  std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
  return Open(path);
}

bool CDriveTransport::OpenPhysicalDrive(uint32_t number) {
  char path[32];
  std::snprintf(path, sizeof(path), "\\\\.\\PHYSICALDRIVE%u", number);
  return Open(path);
}

bool CDriveTransport::OpenHostController(int number) {
  char path[32];
  std::snprintf(path, sizeof(path), "\\\\.\\HCD%d", number);
  return Open(path);
}

bool CDriveTransport::OpenOnHubPort(const char* hub_path, uint32_t port) {
  Close();
  port_index_ = kNoPortIndex;
  if (!OpenPath(hub_path)) return false;
  // Stored only once the hub is open, so a failed open does not leave Route choosing the tunnel.
  port_index_ = port;
  return true;
}

bool CDriveTransport::AdoptOnHubPort(HANDLE hub, const char* hub_path, uint32_t port) {
  if (!Adopt(hub, hub_path)) return false;
  port_index_ = port;
  return true;
}

TransportRoute CDriveTransport::Route() const {
  if (port_index_ != kNoPortIndex) return TransportRoute::kHubDescriptorTunnel;
  if (buffered_route_ != 0) return TransportRoute::kBufferedPassThrough;
  return TransportRoute::kDirectPassThrough;
}

bool CDriveTransport::SendDataIn(const uint8_t* block, void* buffer, uint32_t length) {
  // Cleared before the route is chosen, so the outcome of an earlier command cannot be taken for
  // this one's.
  last_outcome_ = ScsiOutcome{};
  switch (Route()) {
    case TransportRoute::kHubDescriptorTunnel:
      return TunnelDataIn(block, buffer, length);
    case TransportRoute::kBufferedPassThrough:
      return PassThroughIn(block, buffer, length);
    case TransportRoute::kDirectPassThrough:
      break;
  }
  return PassThroughDirectIn(block, buffer, length);
}

bool CDriveTransport::SendDataOut(const uint8_t* block, const void* buffer, uint32_t length) {
  last_outcome_ = ScsiOutcome{};
  switch (Route()) {
    case TransportRoute::kHubDescriptorTunnel:
      return TunnelDataOut(block, buffer, length);
    case TransportRoute::kBufferedPassThrough:
      return PassThroughOut(block, buffer, length);
    case TransportRoute::kDirectPassThrough:
      break;
  }
  return PassThroughDirectOut(block, buffer, length);
}

}  // namespace station
