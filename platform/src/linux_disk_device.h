#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/storage_io.h"

namespace platform {

// Opens a Linux device node as a drive with volume and disk controls: a SCSI generic node
// (/dev/sg*) controls the disk it belongs to; a disk or partition node (/dev/sdb, /dev/sdb1) is
// controlled through the block layer and sends its SCSI commands to the whole disk, as a volume
// handle does. Null with os_error set (error_codes.h) when the node cannot be opened.
std::unique_ptr<StorageDevice> OpenLinuxDiskDevice(std::string_view node, uint32_t& os_error);

// The error code (error_codes.h) of a failed system call of the disk controls.
uint32_t DiskErrorOfErrno(int error_number);

}  // namespace platform
