#include "sim_storage_device.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/device_fault.h"
#include "platform/drive_letters.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sim/device_choices.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"

namespace sim::backends {

namespace {

// How long a host waits on a file operation the drive never answers.
constexpr uint32_t kFileOperationTimeoutSeconds = 20;

// False with the host's error when the request never reached the device: an error on the way,
// or no answer, which a real host waits out for the request's time-out.
bool ReachedDevice(const sim::Answer& answer, uint32_t timeout_seconds, uint32_t& os_error) {
  // A host that knows why the device is silent keeps the cause beside the time-out.
  if (answer.host_fault) {
    platform::NoteDeviceFault(platform::DeviceFaultKind::kHostFiles,
                              sim::HostFileFaultText(*answer.host_fault));
  }
  switch (answer.kind) {
    case sim::AnswerKind::kNoAnswer:
      platform::Sleep(timeout_seconds * 1000);
      os_error = platform::error::kSemTimeout;
      return false;
    case sim::AnswerKind::kOsError:
      os_error = answer.os_error;
      return false;
    case sim::AnswerKind::kDone:
      break;
  }
  return true;
}

class SimStorageDevice final : public platform::StorageDevice {
 public:
  SimStorageDevice(std::shared_ptr<sim::Drive> drive, std::string folder)
      : drive_(std::move(drive)), device_("sim:" + std::move(folder)) {}

  bool PassThrough(platform::PassThroughRequest& request, uint32_t& os_error) override {
    std::span<uint8_t> data(static_cast<uint8_t*>(request.data),
                            request.data == nullptr ? 0 : request.transfer_length);
    sim::Answer answer = drive_->Execute(
        std::span<const uint8_t>(request.cdb.data(),
                                 std::min<size_t>(request.cdb_length, request.cdb.size())),
        request.direction, data);
    // A drive that left its port takes its letter along, whichever handle found it gone.
    FollowDisk();
    if (!ReachedDevice(answer, request.timeout_seconds, os_error)) return false;
    request.scsi_status = answer.scsi_status;
    request.sense_length =
        static_cast<uint8_t>(std::min(answer.sense.size(), request.sense.size()));
    std::copy_n(answer.sense.begin(), request.sense_length, request.sense.begin());
    // A reply shorter than the data phase leaves the rest of the caller's buffer untouched.
    request.residual = std::min(answer.residual, request.transfer_length);
    return true;
  }

 private:
  // The drive's disk gets a letter when it appears and loses it when it goes, as a host gives
  // one to a disk that arrives.
  void FollowDisk() {
    const bool disk = drive_->PresentsDisk();
    if (disk == presents_disk_) return;
    presents_disk_ = disk;
    if (disk) {
      platform::LinkDriveLetter(device_);
    } else {
      platform::UnlinkDriveLetters(device_);
    }
  }

  std::shared_ptr<sim::Drive> drive_;
  std::string device_;
  bool presents_disk_ = false;
};

}  // namespace

bool CheckSimFileOperation(std::string_view folder, std::string_view operation,
                           uint32_t& os_error) {
  std::string reason;
  std::shared_ptr<sim::Drive> drive = sim::Drive::Open(std::string(folder), &reason);
  if (!drive) {
    const bool removed = sim::DriveRemoved(std::string(folder));
    os_error = removed ? sim::kRemovedOsError : platform::error::kFileNotFound;
    if (removed) platform::NoteDeviceError(os_error);
    platform::SetLastErrorReason(reason);
    return false;
  }
  const sim::Answer answer = drive->FileOperation(operation);
  if (!drive->PresentsDisk()) platform::UnlinkDriveLetters("sim:" + std::string(folder));
  if (!ReachedDevice(answer, kFileOperationTimeoutSeconds, os_error)) {
    platform::NoteDeviceError(os_error);
    return false;
  }
  if (answer.scsi_status == 0) return true;
  // A host reports a drive that is not ready, and any other refusal as a device error.
  const bool not_ready =
      answer.sense.size() > 2 && (answer.sense[2] & 0x0F) == sim::choice::kSenseKeyNotReady;
  os_error = not_ready ? platform::error::kNotReady : platform::error::kIoDevice;
  return false;
}

std::unique_ptr<platform::StorageDevice> OpenSimStorageDevice(std::string_view folder,
                                                              uint32_t& os_error) {
  std::string reason;
  std::shared_ptr<sim::Drive> drive = sim::Drive::Open(std::string(folder), &reason);
  if (!drive) {
    // A folder without drive.ini holds no drive, and a drive that left its port is not there:
    // nothing answers. A drive whose files are damaged is a device that does not work; the
    // reason names the file and line.
    std::error_code error;
    const bool removed = sim::DriveRemoved(std::string(folder));
    const bool has_drive =
        std::filesystem::exists(std::filesystem::path(folder) / sim::kConfigFileName, error) &&
        !removed;
    os_error = has_drive ? platform::error::kGenFailure : platform::error::kFileNotFound;
    // The open of a drive that left its port fails as an absent one; the host still knows why.
    if (removed) platform::NoteDeviceError(sim::kRemovedOsError);
    platform::SetLastErrorReason(reason);
    return nullptr;
  }
  std::error_code failure;
  std::string canonical = std::filesystem::weakly_canonical(std::string(folder), failure).string();
  if (failure) canonical = std::string(folder);
  return std::make_unique<SimStorageDevice>(std::move(drive), std::move(canonical));
}

}  // namespace sim::backends
