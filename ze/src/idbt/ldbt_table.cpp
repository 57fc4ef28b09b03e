// The LDBT upload: the IDBT tables of the chip enables handed to the controller, 8,192 bytes
// (four chip enables) at a time.
#include <span>

#include "device/production_devices.h"
#include "production/mp_errors.h"

namespace ze {

namespace {

constexpr size_t kUnitSize = 512;
// The controller takes the same table command for the scramble seed table (selector 0) and the
// LDBT; selector 1 tells it this is the LDBT. Bytes 8-9 count 512-byte units: 16 for 8,192 bytes.
constexpr uint8_t kLdbtSelector = 1;

}  // namespace

int CZe210DowngradeDevice::UploadLdbt(const uint8_t* table) {
  std::vector<uint8_t> data(table, table + kLdbtUploadSize);
  ZeNandTableRecord upload;
  upload.selector = kLdbtSelector;
  upload.unit_count = static_cast<uint16_t>(kLdbtUploadSize / kUnitSize);
  upload.data = ZeDataRecord{static_cast<uint32_t>(data.size()), data.data()};
  ZeCommandStatus status;
  if (!nand().UploadTable(drive(), &upload, &status)) {
    RunLog(CMpLog::kHeading, "the controller refused the LDBT block mapping table");
    set_last_error(mp_error::kIdbtTable);
    return 0;
  }
  return WaitDeviceReady(-1);
}

int CZe210DowngradeDevice::SendLdbtTable() {
  std::vector<uint8_t>& buffer = run_.idbt_buffer;
  const uint8_t* table = nullptr;
  if (run_.parameters.tlc_type != 0 && run_.ldbt_half != 0) {
    // The erase pass asked for the SLC area's tables; the half is spent with this upload.
    if (run_.idbt_slc_buffer.size() < MpRunState::kIdbtSlcBufferSize) {
      run_.idbt_slc_buffer.assign(MpRunState::kIdbtSlcBufferSize, 0xFF);
    }
    if (run_.idbt_cursor + kLdbtUploadSize > run_.idbt_slc_buffer.size()) {
      RunLog(CMpLog::kHeading, "no SLC block mapping table is left to send at byte %zu",
             run_.idbt_cursor);
      set_last_error(mp_error::kIdbtTable);
      return 0;
    }
    table = run_.idbt_slc_buffer.data() + run_.idbt_cursor;
    run_.ldbt_half = 0;
  } else {
    if (run_.idbt_cursor + kLdbtUploadSize > buffer.size()) {
      RunLog(CMpLog::kHeading, "no LDBT block mapping table is left to send at byte %zu",
             run_.idbt_cursor);
      set_last_error(mp_error::kIdbtTable);
      return 0;
    }
    table = buffer.data() + run_.idbt_cursor;
  }
  if (mp_log_ != nullptr && mp_log_->supervisor_mode()) {
    RunLog(CMpLog::kDetail, " LDBT block mapping table ");
    mp_log_->WriteTable(table, static_cast<int>(kLdbtUploadSize), CMpLog::kDetail);
  }
  if (!UploadLdbt(table)) return 0;
  run_.idbt_cursor += kLdbtUploadSize;
  return 1;
}

}  // namespace ze
