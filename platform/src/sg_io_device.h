#pragma once

#include <scsi/sg.h>

#include <memory>
#include <string_view>

#include "platform/storage_io.h"

namespace platform {

// Fills a Linux SCSI generic header for one request; cdb, sense and data stay the request's.
void BuildSgIoHeader(PassThroughRequest& request, sg_io_hdr_t& header);
// The outcome of a completed SG_IO call: false with an error code (error_codes.h) when the host
// or driver reports a failure or a time-out; otherwise the request gets the SCSI status and sense.
bool ReadSgIoResult(const sg_io_hdr_t& header, PassThroughRequest& request, uint32_t& os_error);

// Error codes (error_codes.h) for a failed open() or SG_GET_VERSION_NUM, and for a failed SG_IO.
uint32_t OpenErrorOfErrno(int error_number);
uint32_t SgIoErrorOfErrno(int error_number);

// Opens /dev/sg* or /dev/sd* for pass-through; null with os_error set when it cannot.
std::unique_ptr<StorageDevice> OpenSgIoDevice(std::string_view path, uint32_t& os_error);

}  // namespace platform
