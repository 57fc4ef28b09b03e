#pragma once

#include <cstdint>
#include <string>

// A port's record inside its device object: where the drive sits and what the run learned of it.
namespace station::port {

class CPortRecord {
 public:
  CPortRecord() = default;
  CPortRecord(const CPortRecord& other) { CopyFrom(other); }
  CPortRecord& operator=(const CPortRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  // Every field of the other record.
  void CopyFrom(const CPortRecord& other);

  uint8_t port_index = 0;  // 0..15
  uint8_t drive_letter = 0;
  uint8_t capacity_bin = 0;
  uint32_t capacity = 0;  // sectors of 512 bytes
  uint32_t ddr_interface = 0;
  std::string serial_number;
  std::string device_path;
  uint32_t device_node = 0;
  uint32_t progress = 0;
  uint32_t drive_type = 0;  // for the drive-letter search
  // Passed on unchanged from the port table's record.
  int8_t port_byte = 0;
};

}  // namespace station::port
