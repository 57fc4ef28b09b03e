#include <algorithm>

#include "platform/clock.h"
#include "platform/hub_request.h"
#include "station/device/drive_transport.h"

// The hub descriptor tunnel: a command block and its data travel as standard descriptor requests
// that the hub forwards to the drive on one port, two bytes per request in wIndex (the even byte
// high). The drive's firmware knows the request values: 0xFC00 | (base + pair) in the command
// phase, 0xFD00 | pair in the data phase, 0xFDFF to end the data.
namespace station {

namespace {

constexpr uint32_t kCommandPairs = 8;
constexpr uint32_t kMaxDataPairs = kMaxTunnelData / 2;

uint16_t PairOf(const uint8_t* bytes, uint32_t pair) {
  return static_cast<uint16_t>(bytes[2 * pair] << 8 | bytes[2 * pair + 1]);
}

void Prepare(platform::UsbDescriptorRequest& request, uint16_t value, uint16_t index,
             uint16_t length) {
  request.set_value(value);
  request.set_index(index);
  request.set_length(length);
}

void StartCommand(platform::UsbDescriptorRequest& request, uint32_t port, uint8_t kind) {
  request.Clear();
  request.set_connection_index(port);
  request.set_request_type(platform::kUsbRequestTypeStandardIn);
  request.set_request(kind);
}

}  // namespace

bool CDriveTransport::TunnelRequest(platform::UsbDescriptorRequest& request) {
  if (handle_ == nullptr) return false;
  for (uint32_t attempt = 0; attempt < kTunnelBusyAttempts; ++attempt) {
    bool done = platform::GetDescriptorFromNodeConnection(handle_, request);
    if (request.data()[0] != kTunnelBusyMarker) return done;
    request.data()[0] = 0;
    platform::Sleep(kTunnelBusyWaitMs);
  }
  return false;
}

bool CDriveTransport::TunnelDataIn(const uint8_t* block, void* buffer, uint32_t length) {
  if (block == nullptr || buffer == nullptr || handle_ == nullptr || length > kMaxTunnelData) {
    return false;
  }
  platform::UsbDescriptorRequest request;
  StartCommand(request, port_index_, kTunnelRequestIn);
  uint8_t base = length == 0 ? kTunnelBaseInNoData : kTunnelBaseInWithData;
  if (tunnel_variant_ != 0) base += kTunnelVariantStep;
  for (uint32_t pair = 0; pair < kCommandPairs; ++pair) {
    Prepare(request, static_cast<uint16_t>(kTunnelCommandPhase | (base + pair)),
            PairOf(block, pair), 1);
    // The last command pair starts the command: it goes once, without waiting out a busy reply.
    bool sent = pair + 1 < kCommandPairs
                    ? TunnelRequest(request)
                    : platform::GetDescriptorFromNodeConnection(handle_, request);
    if (!sent) return false;
  }
  if (length == 0) return true;
  Prepare(request, kTunnelDataPhase, 0, static_cast<uint16_t>(length));
  // Bytes the drive does not send must not come from an earlier reply.
  std::fill_n(request.data(), length, uint8_t{0});
  if (!platform::GetDescriptorFromNodeConnection(handle_, request)) return false;
  std::copy_n(request.data(), length, static_cast<uint8_t*>(buffer));
  return true;
}

bool CDriveTransport::TunnelDataOut(const uint8_t* block, const void* buffer, uint32_t length) {
  if (handle_ == nullptr || block == nullptr || buffer == nullptr || length == 0 ||
      length > kMaxTunnelData) {
    return false;
  }
  const auto* data = static_cast<const uint8_t*>(buffer);
  platform::UsbDescriptorRequest request;
  StartCommand(request, port_index_, kTunnelRequestOut);
  uint8_t base = kTunnelBaseOut;
  if (tunnel_variant_ != 0) base += kTunnelVariantStep;
  for (uint32_t pair = 0; pair < kCommandPairs; ++pair) {
    Prepare(request, static_cast<uint16_t>(kTunnelCommandPhase | (base + pair)),
            PairOf(block, pair), 1);
    if (!TunnelRequest(request)) return false;
  }
  // An odd length ends with a pair of its last byte and a zero: nothing past the caller's data is
  // read.
  const uint32_t pairs = (length + 1) / 2;
  for (uint32_t pair = 0; pair < pairs; ++pair) {
    uint8_t high = data[2 * pair];
    uint8_t low = 2 * pair + 1 < length ? data[2 * pair + 1] : uint8_t{0};
    Prepare(request, static_cast<uint16_t>(kTunnelDataPhase | pair),
            static_cast<uint16_t>(high << 8 | low), 1);
    if (!TunnelRequest(request)) return false;
  }
  // A full block's last pair number is 0xFF, so its last request already reads as the end.
  if (pairs == kMaxDataPairs) return true;
  Prepare(request, kTunnelEndRequest, 0, 1);
  return TunnelRequest(request);
}

}  // namespace station
