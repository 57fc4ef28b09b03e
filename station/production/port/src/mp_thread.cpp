// One port's production run, from the start command to pass or fail: the firmware-side tests,
// the device library's run, then the host side (readiness, capacity, drive letter, copy test,
// partitions, format and check, preload).
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/device_fault.h"
#include "platform/storage_io.h"
#include "sorting_api.h"
#include "station/device/dev_node.h"
#include "station/device/drive_transport.h"
#include "station/format/copy_test.h"
#include "station/port/mp_device.h"
#include "station/port/port_helpers.h"
#include "station/texts/mp_error_code.h"
#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::port {

namespace {

constexpr uint32_t kThreadNullDevice = 0xFFFFFFFF;
constexpr uint32_t kThreadFailed = 0;
constexpr uint32_t kThreadPassed = 1;

constexpr uint32_t kStaggerPerPortMs = 50;
constexpr uint32_t kReadySettleMs = 2000;
constexpr uint32_t kReadyAttempts = 3;
constexpr uint32_t kReadyRetryMs = 1000;
// Every wait of the run is cut into slices of this length; a stop ends it at the next slice.
constexpr uint32_t kWaitSliceMs = 50;

// The device library's code of a run the user stopped (its sorting group's "user stop").
constexpr uint32_t kLibraryUserStop = texts::kDeviceLibraryErrorBit |
                                      (texts::kSortingGroup << texts::kModuleGroupShift) |
                                      SORTING_ERROR_USER_STOP;
static_assert(kLibraryUserStop == 0x20004016);
// The device library's module code 118, "Preformat status function fail": what the port's failure
// names when the library's run failed without a code of its own (a controller that stopped
// answering its module inquiry leaves none), so that a failed port never reads as error 0.
constexpr uint32_t kLibraryRunFailed =
    texts::kDeviceLibraryErrorBit | (1u << texts::kModuleGroupShift) | 118;
static_assert(kLibraryRunFailed == 0x20001076);

// Flash ID texts whose first chip may hold blocks past the last multiple of 1024, in the order
// they are tested.
constexpr const char* kOverlapFlashIds[] = {"8984643CA90C", "8984643CA50C", "2C84643CA9",
                                            "2CA4E53CA9"};

bool HasOverlapFlashId(const FlashInfoRecord& flash) {
  const std::string id(flash.flashId, strnlen(flash.flashId, sizeof flash.flashId));
  return std::any_of(std::begin(kOverlapFlashIds), std::end(kOverlapFlashIds),
                     [&](const char* known) { return id.find(known) != std::string::npos; });
}

// The records the run gives the device library; they live as long as the run.
struct RunRecords {
  ZeDeviceInfo info{};
  ZeMpParameters parameters{};
  ZeSortingOptions sorting{};
  ZeUsbSettings usb{};
  ZeControlRegisterTable registers{};
};

// Early pass: a sorting-only low-level run, or a clean of a high-level one, ends with the
// device library's run.
bool EndsAfterLibraryRun(const CProductionSetting& s) {
  return (s.LowLevelFormat != 0 && s.SortingOnly != 0) ||
         (s.LowLevelFormat == 0 && s.FormatLevel == 2);
}

// The drive has just booted: it is given time, then asked a few times whether it is ready. The
// run goes on either way; a stop only ends the waiting.
void WaitForReadiness(const CMPDevice& device, HANDLE drive) {
  CScsiHandle scsi;
  scsi.handle = drive;
  if (!device.WaitUnlessStopped(kReadySettleMs)) return;
  for (uint32_t attempt = 0; attempt < kReadyAttempts; ++attempt) {
    if (TestUnitReady(scsi) == 1 || !device.WaitUnlessStopped(kReadyRetryMs)) return;
  }
}

// The cause the station knows of a failed run: what the host met first on the drive, else the
// operator's stop. Read on the worker's thread, which sent every request of the run.
std::string FailureCauseOf(const CMPDevice& device) {
  const platform::DeviceFault fault = platform::FirstDeviceFault();
  if (fault.kind != platform::DeviceFaultKind::kNone) return fault.text;
  return device.IsStopRequested() != 0 ? std::string(kStoppedByOperator) : std::string();
}

}  // namespace

uint32_t CMPDevice::LibraryRunError() const {
  const uint32_t code = ZE_GetLastError(library_handle_);
  // The library ends its run without a code of its own when the port refused one of its
  // messages, as it does once stopped: the port's failure still names the stop.
  if (code == 0) return IsStopRequested() != 0 ? kLibraryUserStop : kLibraryRunFailed;
  return code;
}

bool CMPDevice::WaitUnlessStopped(uint32_t ms) const {
  for (uint32_t waited = 0; waited < ms; waited += kWaitSliceMs) {
    if (IsStopRequested() != 0) return false;
    platform::Sleep(std::min(kWaitSliceMs, ms - waited));
  }
  return IsStopRequested() == 0;
}

void CMPDevice::SendStatus(uint32_t code, void* data) {
  if (status_callback_ != nullptr) status_callback_(code, data, &port_record_, callback_context_);
}

std::string CMPDevice::GetFailureCause() const {
  const std::lock_guard<std::mutex> held(failure_cause_lock_);
  return failure_cause_;
}

uint32_t CMPDevice::FailRun(uint32_t code, bool error_first, bool led) {
  const std::string cause = FailureCauseOf(*this);
  {
    // Before the state turns failed: a reader that sees the failed state finds its cause.
    const std::lock_guard<std::mutex> held(failure_cause_lock_);
    failure_cause_ = cause;
  }
  // The port's log keeps the cause beside the run's own lines, which stay as they are.
  if (!cause.empty()) LogText(("Fail cause: " + cause).c_str());
  uint32_t reported = code;
  if (error_first) SetLastError(code);
  SendStatus(texts::MP_STATUS_FAIL, &reported);
  if (!error_first) SetLastError(code);
  SetState(PortState::kFailed);
  if (led) ShowFailLed();
  return kThreadFailed;
}

uint32_t CMPDevice::MPThread(void* device) {
  if (device == nullptr) return kThreadNullDevice;
  return static_cast<CMPDevice*>(device)->RunSteps();
}

uint32_t CMPDevice::RunSteps() {
  // The faults of an earlier run on this thread are no cause of this one.
  platform::ClearDeviceFault();
  {
    const std::lock_guard<std::mutex> held(failure_cause_lock_);
    failure_cause_.clear();
  }
  ReenumerateDevNode(port_record_.device_node);
  RunRecords records;
  SetLastError(0);
  // The ports' first commands are spread out; a stop only cuts the wait short, and the step
  // that notices it fails.
  WaitUnlessStopped(uint32_t{port_record_.port_index} * kStaggerPerPortMs);

  if (!ReadEccTable(&records.sorting.ecc)) return FailRun(texts::MP_ERR_ECC_TABLE, true, false);
  if (overlap_test_ == 1 || HasOverlapFlashId(flash_info_)) {
    if (RunOverlapBlockTest() == 0) return FailRun(texts::MP_ERR_OVERLAP_TEST, true, false);
  }
  BuildPreformatParams(&records.info, &records.parameters, &records.sorting, &records.usb,
                       &records.registers);
  if (group_page_test_ != 0 && RunGroupPageTest(records.parameters) == 0) {
    return FailRun(texts::MP_ERR_GROUP_A_TEST, true, false);
  }
  SetState(PortState::kRunning);
  preformat_mode_.store(records.parameters.group_page_type);
  if (ZE_Preformat(library_handle_, &records.parameters, &records.info) == 0) {
    return FailRun(LibraryRunError(), true, true);
  }
  SetLastError(0);
  if (EndsAfterLibraryRun(run_settings_)) {
    SetState(PortState::kPassed);
    ShowPassLed();
    return kThreadPassed;
  }
  return RunHostSteps();
}

uint32_t CMPDevice::RunHostSteps() {
  WaitForReadiness(*this, drive_handle_);
  port_record_.capacity = GetCapacity();
  if (!WaitDriveLetter()) return FailRun(texts::MP_ERR_DISK_LETTER, false, true);

  if (run_settings_.Initial_CopyTest != 0 && !CopyTestStep()) {
    return FailRun(texts::MP_ERR_COPY_TEST, false, true);
  }
  if (NeedsPartitionStep()) {
    SendStatus(texts::MP_STATUS_SET_PARTITION, &run_settings_);
    if (SetPartition() == 0 || IsStopRequested() != 0) {
      return FailRun(texts::MP_ERR_PARTITION, false, true);
    }
  }
  const bool volume_step = NeedsVolumeStep();
  if (volume_step && run_settings_.Initial_Format != 0) {
    // A failed format has already ended the run once (state, message); the run's ending sends
    // its message again.
    if (!FormatVolume() || IsStopRequested() != 0) {
      return FailRun(texts::MP_ERR_FORMAT, true, true);
    }
    if (!CheckFat() || IsStopRequested() != 0) {
      SendStatus(texts::MP_STATUS_CHECK_FAT_FAIL, &run_settings_);
      return FailRun(texts::MP_ERR_CHECK_FAT, false, true);
    }
  }
  if (volume_step) {
    SendStatus(texts::MP_STATUS_PRELOAD, &run_settings_);
    if (!PreloadCopy() || IsStopRequested() != 0) {
      return FailRun(texts::MP_ERR_PRELOAD, false, true);
    }
  }
  SendStatus(texts::MP_STATUS_PASS, &run_settings_);
  SetState(PortState::kPassed);
  return kThreadPassed;
}

bool CMPDevice::CopyTestStep() {
  SendStatus(texts::MP_STATUS_COPY_TEST, &run_settings_);
  CDriveTransport volume;  // closed on every path
  if (!volume.OpenVolume(static_cast<char>(port_record_.drive_letter))) return false;
  CopyTestSettings settings;
  settings.capacity_option = static_cast<uint32_t>(run_settings_.CapacityOption);
  settings.capacity_size = static_cast<uint32_t>(run_settings_.CapacitySize);
  settings.percentage = static_cast<uint32_t>(run_settings_.Percentage);
  settings.pattern_type = static_cast<uint32_t>(run_settings_.PatternType);
  settings.test_lba_flow = static_cast<uint32_t>(run_settings_.TestLBAflow);
  CCopyTestContext context;
  context.settings = &settings;
  context.volume = volume.GetHandle();
  context.callback = &CMPDevice::OnLibraryMessage;
  context.context = this;
  context.stop_requested = [this] { return IsStopRequested() != 0; };
  return RunCopyTest(context) && IsStopRequested() == 0;
}

bool CMPDevice::NeedsPartitionStep() const {
  const CPartitionSetting& p = run_settings_.PartitionSetting;
  const int32_t m = p.MediaType;
  const bool second = p.bEnableSecondPatition != 0;
  return (m == 0 && p.bWriteProtect != 0) || (m == 0 && second && p.bWriteProtect2 != 0) ||
         (m == 1 && second && p.bWriteProtect2 != 0) || m == 2 || m == 3;
}

bool CMPDevice::NeedsVolumeStep() const {
  const CPartitionSetting& p = run_settings_.PartitionSetting;
  const int32_t m = p.MediaType;
  const bool second = p.bEnableSecondPatition != 0;
  const bool data_mode = m == 0 || m == 1;
  return (data_mode && p.bWriteProtect == 0) || (data_mode && second && p.bWriteProtect2 == 0) ||
         (m == 2 && second) || (m == 3 && second && p.bWriteProtect2 == 0);
}

}  // namespace station::port
