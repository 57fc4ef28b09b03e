#include "sim_control_pipe.h"

#include <algorithm>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/error_codes.h"
#include "sim/drive.h"

namespace sim::backends {

namespace {

// A control request the device never answers ends when the hub driver gives up on it.
constexpr uint32_t kControlTimeoutMs = 5000;

class SimControlPipe final : public platform::ControlPipe {
 public:
  explicit SimControlPipe(std::shared_ptr<sim::Drive> drive) : drive_(std::move(drive)) {}

  bool DescriptorRequest(platform::UsbDescriptorRequest& request, uint32_t& data_length,
                         uint32_t& os_error) override {
    data_length = 0;
    sim::SetupPacket setup;
    setup.request_type = request.request_type();
    setup.request = request.request();
    setup.value = request.value();
    setup.index = request.index();
    setup.length = request.length();
    sim::ControlAnswer answer =
        drive_->Control(setup, std::span<uint8_t>(request.data(), request.length()));
    switch (answer.kind) {
      case sim::AnswerKind::kOsError:
        os_error = answer.os_error;
        return false;
      case sim::AnswerKind::kNoAnswer:
        platform::Sleep(kControlTimeoutMs);
        os_error = platform::error::kSemTimeout;
        return false;
      case sim::AnswerKind::kDone:
        break;
    }
    if (answer.stalled) {
      os_error = platform::error::kGenFailure;
      return false;
    }
    data_length = static_cast<uint32_t>(std::min<size_t>(answer.length, request.length()));
    return true;
  }

 private:
  // Held while the handle lives, so that what the drive's controller keeps between requests (a
  // tunnel command under way) lives on.
  std::shared_ptr<sim::Drive> drive_;
};

}  // namespace

std::unique_ptr<platform::ControlPipe> OpenSimControlPipe(std::string_view folder,
                                                          uint32_t& os_error) {
  std::shared_ptr<sim::Drive> drive = sim::Drive::Open(std::string(folder), nullptr);
  if (!drive) {
    os_error = platform::error::kDeviceNotConnected;
    return nullptr;
  }
  return std::make_unique<SimControlPipe>(std::move(drive));
}

}  // namespace sim::backends
