// The format step of the run.
#include <cstdio>

#include "platform/device_open.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "report_log_sink.h"
#include "station/format/format_driver.h"
#include "station/port/mp_device.h"
#include "station/port/port_helpers.h"
#include "station/texts/mp_error_code.h"
#include "station/texts/mp_status_code.h"

namespace station::port {

bool CMPDevice::FormatVolume() {
  const char letter = static_cast<char>(port_record_.drive_letter);
  char path[8];
  std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
  HANDLE volume = platform::OpenDevice(path);
  if (volume == nullptr) {
    if (log_flag_ == 1) {
      report_log_.LogMessage(kReportErrorLevel, "Open Disk 0 : %d ",
                             static_cast<int>(platform::GetLastError()));
    }
    return false;
  }
  // The partition step may have shrunk the data space since the run read the capacity: the
  // partition sector is sized by what the drive reports now. Only that sector needs the size; a
  // volume without one takes its size from the drive's own partition information, and the FAT
  // choice falls back to the capacity the run read.
  CScsiHandle scsi;
  scsi.handle = volume;
  uint32_t last_lba = 0;
  const bool sized = ReadCapacity(scsi, &last_lba);
  platform::CloseDrive(volume);
  if (status_callback_ != nullptr) {
    status_callback_(texts::MP_STATUS_FORMAT, nullptr, &port_record_, callback_context_);
  }
  const CPartitionSetting& partition = run_settings_.PartitionSetting;
  const uint32_t file_system = partition.FormatType >= 1 && partition.FormatType <= 4
                                   ? static_cast<uint32_t>(partition.FormatType)
                                   : kFileSystemFat32;
  ReportLogSink sink(report_log_);
  CFormatDriver driver;
  driver.log = log_flag_ == 1 ? &sink : nullptr;
  driver.write_partition_table = partition.MediaType == 1 ? 1 : 0;
  driver.vendor_index = vendor_index_;
  driver.semaphore_folder = semaphore_folder_;
  driver.stop_requested = [this] { return IsStopRequested() != 0; };
  if (!sized && driver.log != nullptr) {
    driver.log->WriteLine(kReportErrorLevel, "Format read capacity fail");
  }
  const uint64_t sectors = sized ? uint64_t{last_lba} + 1 : port_record_.capacity;
  const bool formatted = (sized || driver.write_partition_table == 0) &&
                         driver.Format(file_system, letter, port_record_.device_path.c_str(),
                                       run_settings_.LabelName.c_str(), sectors);
  if (formatted) return true;
  // The last error is set with or without a window to tell, and before the state: a port read as
  // failed never shows the error of before.
  SetLastError(texts::MP_ERR_FORMAT);
  SetState(PortState::kFailed);
  if (status_callback_ != nullptr) {
    uint32_t code = texts::MP_ERR_FORMAT;
    status_callback_(texts::MP_STATUS_FAIL, &code, &port_record_, callback_context_);
  }
  return false;
}

}  // namespace station::port
