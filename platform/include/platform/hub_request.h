#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "platform/byte_order.h"
#include "platform/usb_node_records.h"
#include "win_types.h"

// One standard USB control request (device to host) that a hub handle forwards to the device on
// one of its ports: the hub's descriptor request of the USB stack. The request is a fixed
// 2060-byte record, given as input and output of the call: a 12-byte head (port, then the setup
// packet, multi-byte fields little-endian) and 2048 data bytes that receive the device's reply.
namespace platform {

class UsbDescriptorRequest {
 public:
  static constexpr size_t kConnectionIndexOffset = 0;
  static constexpr size_t kRequestTypeOffset = 4;
  static constexpr size_t kRequestOffset = 5;
  static constexpr size_t kValueOffset = 6;
  static constexpr size_t kIndexOffset = 8;
  static constexpr size_t kLengthOffset = 10;
  static constexpr size_t kDataOffset = 12;
  static constexpr size_t kDataSize = 2048;
  static constexpr size_t kSize = kDataOffset + kDataSize;
  static_assert(kLengthOffset + 2 == kDataOffset, "the setup packet closes the head");
  static_assert(kSize == 2060);

  void Clear() { bytes_.fill(0); }

  uint32_t connection_index() const { return GetLe32(&bytes_[kConnectionIndexOffset]); }
  uint8_t request_type() const { return bytes_[kRequestTypeOffset]; }
  uint8_t request() const { return bytes_[kRequestOffset]; }
  uint16_t value() const { return GetLe16(&bytes_[kValueOffset]); }
  uint16_t index() const { return GetLe16(&bytes_[kIndexOffset]); }
  uint16_t length() const { return GetLe16(&bytes_[kLengthOffset]); }

  void set_connection_index(uint32_t port) { PutLe32(&bytes_[kConnectionIndexOffset], port); }
  void set_request_type(uint8_t type) { bytes_[kRequestTypeOffset] = type; }
  void set_request(uint8_t request) { bytes_[kRequestOffset] = request; }
  void set_value(uint16_t value) { PutLe16(&bytes_[kValueOffset], value); }
  void set_index(uint16_t index) { PutLe16(&bytes_[kIndexOffset], index); }
  void set_length(uint16_t length) { PutLe16(&bytes_[kLengthOffset], length); }

  uint8_t* data() { return &bytes_[kDataOffset]; }
  const uint8_t* data() const { return &bytes_[kDataOffset]; }
  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

// Request type of a standard device-to-host request to the device; GET_DESCRIPTOR.
inline constexpr uint8_t kUsbRequestTypeStandardIn = 0x80;
inline constexpr uint8_t kUsbGetDescriptor = 6;

// A hub or host controller as a backend's device offers it. A device class derives from
// StorageDevice and from this. Each operation returns false with an error code (error_codes.h) in
// os_error; the ones a device does not offer fail with kNotSupported.
class PLATFORM_API HubControls {
 public:
  virtual ~HubControls();
  // Sends the request to the device on request.connection_index() and puts its reply into the
  // data bytes. data_length tells how many data bytes the device returned. On failure the data
  // bytes may still hold what the device answered.
  virtual bool DescriptorRequest(UsbDescriptorRequest& request, uint32_t& data_length,
                                 uint32_t& os_error) = 0;
  // Host controller: the name of its root hub (a hub path without the "\\.\" prefix).
  virtual bool RootHubName(std::string& name, uint32_t& os_error);
  // Hub: its node information; one port's connection information, driver key name and, for a
  // hub on the port, that hub's name.
  virtual bool NodeInformation(UsbNodeInformation& information, uint32_t& os_error);
  virtual bool ConnectionInformation(uint32_t port, UsbNodeConnectionInformation& information,
                                     uint32_t& os_error);
  virtual bool DriverKeyName(uint32_t port, std::string& name, uint32_t& os_error);
  virtual bool ConnectionName(uint32_t port, std::string& name, uint32_t& os_error);
};

// Sends one request on a hub handle. False with the last error set when the handle is not an
// open hub (kInvalidHandle, kNotSupported), wLength exceeds the data bytes (kInvalidParameter),
// or the request failed. data_length, when given, receives the number of data bytes returned.
PLATFORM_API bool GetDescriptorFromNodeConnection(HANDLE hub, UsbDescriptorRequest& request,
                                                  uint32_t* data_length = nullptr);

// The queries above on a hub or host controller handle; false with the last error set.
PLATFORM_API bool GetRootHubName(HANDLE controller, std::string& name);
PLATFORM_API bool GetNodeInformation(HANDLE hub, UsbNodeInformation& information);
PLATFORM_API bool GetNodeConnectionInformation(HANDLE hub, uint32_t port,
                                               UsbNodeConnectionInformation& information);
PLATFORM_API bool GetNodeConnectionDriverKeyName(HANDLE hub, uint32_t port, std::string& name);
PLATFORM_API bool GetNodeConnectionName(HANDLE hub, uint32_t port, std::string& name);

}  // namespace platform
