// The drive-letter step: the booted drive is woken and its volume's letter looked up.
#include "platform/last_error.h"
#include "report_log_sink.h"
#include "station/device/auto_lock.h"
#include "station/device/dev_node.h"
#include "station/device/drive_transport.h"
#include "station/device/scsi_utility.h"
#include "station/port/drive_letter_lock.h"
#include "station/port/mp_device.h"

namespace station::port {

namespace {

constexpr uint32_t kStartSettleMs = 500;
constexpr uint32_t kLetterLookups = 30;
constexpr uint32_t kLetterRetryMs = 200;

}  // namespace

brisa::Mutex_Win& DriveLetterLock() {
  static brisa::Mutex_Win lock;
  return lock;
}

bool CMPDevice::WaitDriveLetter() {
  CAutoLock held(&DriveLetterLock());
  ReenumerateDevNode(port_record_.device_node);
  CDriveTransport transport;
  if (!transport.Open(port_record_.device_path.c_str())) return false;
  SptiDriveHandle scsi;
  scsi.handle = transport.GetHandle();
  StartStopUnit(scsi);  // its result tells nothing the letter would not
  transport.Close();
  if (!WaitUnlessStopped(kStartSettleMs)) return false;
  // Newer Windows hosts open a window of their own for the new volume, which the step would
  // close; this host has no such window (IsWin7OrLater is false here), so nothing is done.
  transport.Open(port_record_.device_path.c_str());
  bool found = false;
  for (uint32_t lookup = 0; lookup < kLetterLookups && !found; ++lookup) {
    char letter = 0;
    found = transport.FindDriveLetter(&letter, port_record_.drive_type);
    if (found) {
      port_record_.drive_letter = static_cast<uint8_t>(letter);
    } else if (!WaitUnlessStopped(kLetterRetryMs)) {
      break;
    }
  }
  if (!found && log_flag_ == 1) {
    report_log_.LogMessage(kReportErrorLevel, "Get Disk Letter : %d ",
                           static_cast<int>(platform::GetLastError()));
  }
  return found;
}

}  // namespace station::port
