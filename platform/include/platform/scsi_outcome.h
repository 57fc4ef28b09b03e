#pragma once

#include <cstdint>

#include "platform/storage_types.h"

namespace platform {

// Copies what the device answered to a request that went through into a caller's outcome record
// (fields scsi_status, residual, sense_key, asc, ascq): the sense fields come from fixed-format
// sense data and stay 0 when the device returned too few sense bytes to hold them.
template <typename Outcome>
void CopyScsiOutcome(const PassThroughRequest& request, Outcome* outcome) {
  constexpr uint8_t kFixedSenseFieldsLength = 14;
  outcome->scsi_status = request.scsi_status;
  outcome->residual = request.residual;
  if (request.sense_length >= kFixedSenseFieldsLength) {
    outcome->sense_key = request.sense[2] & 0x0F;
    outcome->asc = request.sense[12];
    outcome->ascq = request.sense[13];
  }
}

}  // namespace platform
