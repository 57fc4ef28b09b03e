#include "sg_io_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "platform/error_codes.h"
#include "platform/pass_through_check.h"
#include "unique_fd.h"

namespace platform {

namespace {

// Host and driver status values of the Linux SCSI mid-layer; user space headers do not carry them.
constexpr uint16_t kHostNoConnect = 0x01;   // DID_NO_CONNECT
constexpr uint16_t kHostTimeOut = 0x03;     // DID_TIME_OUT
constexpr uint16_t kHostBadTarget = 0x04;   // DID_BAD_TARGET
constexpr uint16_t kDriverCodeMask = 0x0F;  // the high nibble holds suggestions only
constexpr uint16_t kDriverTimeout = 0x06;   // DRIVER_TIMEOUT
constexpr uint16_t kDriverSense = 0x08;     // DRIVER_SENSE: the sense bytes tell the story

// Bits 0 and 7 of the status byte are reserved; no status code uses them.
constexpr uint8_t kScsiStatusMask = 0x7E;

// The oldest SCSI generic interface that takes an sg_io_hdr.
constexpr int kMinSgVersion = 30000;

constexpr uint32_t kMsPerSecond = 1000;

class SgIoDevice final : public StorageDevice {
 public:
  explicit SgIoDevice(UniqueFd fd) : fd_(std::move(fd)) {}

  bool PassThrough(PassThroughRequest& request, uint32_t& os_error) override {
    if (!IsSendableRequest(request)) {
      os_error = error::kInvalidParameter;
      return false;
    }
    sg_io_hdr_t header;
    BuildSgIoHeader(request, header);
    if (ioctl(fd_.get(), SG_IO, &header) < 0) {
      os_error = SgIoErrorOfErrno(errno);
      return false;
    }
    return ReadSgIoResult(header, request, os_error);
  }

 private:
  UniqueFd fd_;
};

}  // namespace

uint32_t OpenErrorOfErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return error::kFileNotFound;
    case EACCES:
    case EPERM:
      return error::kAccessDenied;
    default:
      return error::kGenFailure;
  }
}

uint32_t SgIoErrorOfErrno(int error_number) {
  switch (error_number) {
    case ENODEV:
    case ENXIO:
      return error::kDeviceNotConnected;
    case ETIMEDOUT:
      return error::kSemTimeout;
    default:
      return error::kGenFailure;
  }
}

void BuildSgIoHeader(PassThroughRequest& request, sg_io_hdr_t& header) {
  header = sg_io_hdr_t{};
  header.interface_id = 'S';
  bool has_data = request.direction != DataDirection::kNone && request.transfer_length != 0;
  if (!has_data) {
    header.dxfer_direction = SG_DXFER_NONE;
  } else if (request.direction == DataDirection::kIn) {
    header.dxfer_direction = SG_DXFER_FROM_DEV;
  } else {
    header.dxfer_direction = SG_DXFER_TO_DEV;
  }
  header.cmd_len = request.cdb_length;
  header.cmdp = request.cdb.data();
  header.mx_sb_len = static_cast<unsigned char>(request.sense.size());
  header.sbp = request.sense.data();
  // A request without a data phase hands the driver no buffer to touch.
  header.dxfer_len = has_data ? request.transfer_length : 0;
  header.dxferp = has_data ? request.data : nullptr;
  constexpr uint32_t kMaxSeconds = std::numeric_limits<unsigned int>::max() / kMsPerSecond;
  header.timeout = request.timeout_seconds > kMaxSeconds ? std::numeric_limits<unsigned int>::max()
                                                         : request.timeout_seconds * kMsPerSecond;
}

bool ReadSgIoResult(const sg_io_hdr_t& header, PassThroughRequest& request, uint32_t& os_error) {
  uint16_t driver_code = header.driver_status & kDriverCodeMask;
  if (header.host_status == kHostTimeOut || driver_code == kDriverTimeout) {
    os_error = error::kSemTimeout;
    return false;
  }
  if (header.host_status == kHostNoConnect || header.host_status == kHostBadTarget) {
    os_error = error::kDeviceNotConnected;
    return false;
  }
  // The driver's count is trusted only as far as the sense buffer it was given.
  const auto* sense = static_cast<const uint8_t*>(header.sbp);
  size_t sense_length =
      sense == nullptr
          ? 0
          : std::min<size_t>({header.sb_len_wr, header.mx_sb_len, request.sense.size()});
  bool driver_error = driver_code != 0 && driver_code != kDriverSense;
  if (header.host_status != 0 || (driver_error && sense_length == 0)) {
    os_error = error::kGenFailure;
    return false;
  }
  request.scsi_status = header.status & kScsiStatusMask;
  request.sense_length = static_cast<uint8_t>(sense_length);
  // BuildSgIoHeader points sbp at the request's own buffer; a header built elsewhere is copied.
  if (sense != nullptr && sense != request.sense.data()) {
    std::copy_n(sense, sense_length, request.sense.begin());
  }
  std::fill(request.sense.begin() + static_cast<std::ptrdiff_t>(sense_length), request.sense.end(),
            uint8_t{0});
  // The driver's residue is bytes of the data phase it did not move; it cannot exceed the phase.
  request.residual =
      header.resid <= 0 ? 0
                        : std::min<uint32_t>(static_cast<uint32_t>(header.resid), header.dxfer_len);
  return true;
}

std::unique_ptr<StorageDevice> OpenSgIoDevice(std::string_view path, uint32_t& os_error) {
  std::string node(path);
  UniqueFd fd(open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    os_error = OpenErrorOfErrno(errno);
    return nullptr;
  }
  int version = 0;
  if (ioctl(fd.get(), SG_GET_VERSION_NUM, &version) < 0) {
    // Not a SCSI generic or SCSI block device: nothing there would take a command block.
    os_error = OpenErrorOfErrno(errno);
    return nullptr;
  }
  if (version < kMinSgVersion) {
    os_error = error::kNotSupported;
    return nullptr;
  }
  return std::make_unique<SgIoDevice>(std::move(fd));
}

}  // namespace platform
