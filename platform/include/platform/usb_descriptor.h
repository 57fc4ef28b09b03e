/*
 * Keeps a device descriptor as its 18 raw bytes and decodes a field only when it is asked for, so
 * one object can be filled as a block, changed field by field and compared. The 16-bit getters and
 * setters go through the little-endian helpers at fixed offsets. bytes() hands out the array
 * itself, so a write through it shows in the next getter call.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace platform {

// The standard 18-byte USB device descriptor as the device sends it (multi-byte fields
// little-endian). All zero for a root hub, which no hub port reports.
class UsbDeviceDescriptor {
 public:
  static constexpr size_t kLengthOffset = 0;
  static constexpr size_t kDescriptorTypeOffset = 1;
  static constexpr size_t kBcdUsbOffset = 2;
  static constexpr size_t kDeviceClassOffset = 4;
  static constexpr size_t kDeviceSubClassOffset = 5;
  static constexpr size_t kDeviceProtocolOffset = 6;
  static constexpr size_t kMaxPacketSize0Offset = 7;
  static constexpr size_t kVendorIdOffset = 8;
  static constexpr size_t kProductIdOffset = 10;
  static constexpr size_t kBcdDeviceOffset = 12;
  static constexpr size_t kManufacturerIndexOffset = 14;
  static constexpr size_t kProductIndexOffset = 15;
  static constexpr size_t kSerialNumberIndexOffset = 16;
  static constexpr size_t kNumConfigurationsOffset = 17;
  static constexpr size_t kSize = 18;
  static_assert(kNumConfigurationsOffset + 1 == kSize);

  static constexpr uint8_t kDeviceDescriptorType = 1;
  static constexpr uint8_t kHubClass = 9;

  UsbDeviceDescriptor() = default;
  explicit UsbDeviceDescriptor(const std::array<uint8_t, kSize>& bytes) : bytes_(bytes) {}

  // Binary-coded decimal: bytes 00 03 at offsets 2 and 3 read as 0x0300, which is USB 3.0.
  uint16_t bcd_usb() const { return GetLe16(&bytes_[kBcdUsbOffset]); }
  uint8_t device_class() const { return bytes_[kDeviceClassOffset]; }
  uint16_t vendor_id() const { return GetLe16(&bytes_[kVendorIdOffset]); }
  uint16_t product_id() const { return GetLe16(&bytes_[kProductIdOffset]); }
  uint16_t bcd_device() const { return GetLe16(&bytes_[kBcdDeviceOffset]); }
  // True for a default-constructed descriptor, since bytes_ starts zeroed; a single non-zero byte
  // makes it false.
  bool IsZero() const {
    for (uint8_t byte : bytes_) {
      if (byte != 0) return false;
    }
    return true;
  }

  void set_bcd_usb(uint16_t value) { PutLe16(&bytes_[kBcdUsbOffset], value); }
  void set_vendor_id(uint16_t value) { PutLe16(&bytes_[kVendorIdOffset], value); }
  void set_product_id(uint16_t value) { PutLe16(&bytes_[kProductIdOffset], value); }
  void set_bcd_device(uint16_t value) { PutLe16(&bytes_[kBcdDeviceOffset], value); }

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
  bool operator==(const UsbDeviceDescriptor&) const = default;

 private:
  std::array<uint8_t, kSize> bytes_{};
};
// Holds because the array is the only data member; another field or a virtual method would break
// it.
static_assert(sizeof(UsbDeviceDescriptor) == UsbDeviceDescriptor::kSize);

}  // namespace platform
