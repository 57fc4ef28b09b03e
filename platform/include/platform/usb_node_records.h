#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/usb_descriptor.h"

// The fixed records of the USB hub queries, byte for byte as the USB stack lays them out
// (packed, multi-byte fields little-endian): a hub's node information and one port's connection
// information, which carries the device's standard descriptor (usb_descriptor.h).
namespace platform {

// A hub's node information: the node type, then the hub descriptor (whose third byte is the
// number of ports) and whether the hub is bus-powered.
class UsbNodeInformation {
 public:
  static constexpr size_t kNodeTypeOffset = 0;
  static constexpr size_t kHubDescriptorOffset = 4;
  static constexpr size_t kDescriptorLengthOffset = 4;
  static constexpr size_t kDescriptorTypeOffset = 5;
  static constexpr size_t kNumberOfPortsOffset = 6;
  static constexpr size_t kHubCharacteristicsOffset = 7;
  static constexpr size_t kPowerOnToPowerGoodOffset = 9;
  static constexpr size_t kHubControlCurrentOffset = 10;
  static constexpr size_t kRemoveAndPowerMaskOffset = 11;
  static constexpr size_t kRemoveAndPowerMaskSize = 64;
  static constexpr size_t kBusPoweredOffset = 75;
  static constexpr size_t kSize = 76;
  static_assert(kRemoveAndPowerMaskOffset + kRemoveAndPowerMaskSize == kBusPoweredOffset);
  static_assert(kBusPoweredOffset + 1 == kSize);

  static constexpr uint32_t kUsbHub = 0;
  static constexpr uint8_t kHubDescriptorType = 0x29;

  uint32_t node_type() const { return GetLe32(&bytes[kNodeTypeOffset]); }
  uint8_t number_of_ports() const { return bytes[kNumberOfPortsOffset]; }

  std::array<uint8_t, kSize> bytes{};
};

// What the hub knows of the device on one port.
class UsbNodeConnectionInformation {
 public:
  static constexpr size_t kConnectionIndexOffset = 0;
  static constexpr size_t kDeviceDescriptorOffset = 4;
  static constexpr size_t kConfigurationValueOffset = 22;
  static constexpr size_t kLowSpeedOffset = 23;
  static constexpr size_t kDeviceIsHubOffset = 24;
  static constexpr size_t kDeviceAddressOffset = 25;
  static constexpr size_t kOpenPipesOffset = 27;
  static constexpr size_t kConnectionStatusOffset = 31;
  static constexpr size_t kSize = 35;
  static_assert(kDeviceDescriptorOffset + UsbDeviceDescriptor::kSize == kConfigurationValueOffset);
  static_assert(kConnectionStatusOffset + 4 == kSize);

  // Connection states.
  static constexpr uint32_t kNoDeviceConnected = 0;
  static constexpr uint32_t kDeviceConnected = 1;

  uint32_t connection_index() const { return GetLe32(&bytes[kConnectionIndexOffset]); }
  UsbDeviceDescriptor device_descriptor() const {
    UsbDeviceDescriptor descriptor;
    for (size_t i = 0; i < UsbDeviceDescriptor::kSize; ++i) {
      descriptor.bytes()[i] = bytes[kDeviceDescriptorOffset + i];
    }
    return descriptor;
  }
  bool device_is_hub() const { return bytes[kDeviceIsHubOffset] != 0; }
  uint32_t connection_status() const { return GetLe32(&bytes[kConnectionStatusOffset]); }

  std::array<uint8_t, kSize> bytes{};
};

}  // namespace platform
