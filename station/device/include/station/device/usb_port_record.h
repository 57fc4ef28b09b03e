#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace station {

// Storage kinds of a port record.
inline constexpr uint8_t kStorageKindDisk = 2;
inline constexpr uint8_t kStorageKindCdRom = 5;
inline constexpr size_t kUsbDescriptorSize = 18;

// One hub port with the drive on it, as the port manager finds it.
struct UsbPortRecord {
  UsbPortRecord();
  ~UsbPortRecord();
  UsbPortRecord(const UsbPortRecord&) = default;
  UsbPortRecord& operator=(const UsbPortRecord&) = default;
  UsbPortRecord(UsbPortRecord&&) = default;
  UsbPortRecord& operator=(UsbPortRecord&&) = default;

  uint8_t valid = 0;              // 1: a port with a drive; 0: an empty table slot
  std::string hub_name;           // openable path of the hub ("\\.\" + the name the hub reports)
  uint32_t hub_number = 0;        // number of the hub in scan order
  uint32_t hub_port_count = 0;    // bNumberOfPorts of the hub
  uint32_t connection_index = 0;  // the port of the hub, from 1
  std::string device_path;        // the drive's storage path, which CDriveTransport::Open takes
  uint32_t device_node = 0;       // the device node the path was found from
  std::string port_trace;         // port numbers from the host controller to the drive: "1-2-@3"
  uint8_t inquiry_status = 0;     // byte 0 of the drive's "INQU" reply
  std::string module_list_text;   // the "INQU" reply from byte 6 on: module tags, then the maker
  uint8_t storage_kind = kStorageKindDisk;
  std::array<uint8_t, kUsbDescriptorSize> hub_descriptor{};  // all zero for a root hub
  std::array<uint8_t, kUsbDescriptorSize> device_descriptor{};
};

// The caller's table of ports in operator order: slot i is operator port i + 1.
inline constexpr size_t kUsbPortTableSlots = 16;
using UsbPortTable = std::array<UsbPortRecord, kUsbPortTableSlots>;

}  // namespace station
