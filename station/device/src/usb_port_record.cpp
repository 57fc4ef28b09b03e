#include "station/device/usb_port_record.h"

namespace station {

// An empty slot: not valid, no texts, numbers 0, a disk, both descriptors zero.
UsbPortRecord::UsbPortRecord() = default;

UsbPortRecord::~UsbPortRecord() = default;

}  // namespace station
