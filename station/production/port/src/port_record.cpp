/*
 * Copies a port record field by field, so a field added to the record is left out of copies until
 * it gets its own line in CopyFrom.
 */
#include "station/port/port_record.h"

namespace station::port {

void CPortRecord::CopyFrom(const CPortRecord& other) {
  port_index = other.port_index;
  drive_letter = other.drive_letter;
  capacity_bin = other.capacity_bin;
  capacity = other.capacity;
  ddr_interface = other.ddr_interface;
  serial_number = other.serial_number;
  device_path = other.device_path;
  device_node = other.device_node;
  progress = other.progress;
  drive_type = other.drive_type;
  port_byte = other.port_byte;
}

}  // namespace station::port
