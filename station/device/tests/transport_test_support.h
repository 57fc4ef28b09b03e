#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/hub_request.h"
#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"
#include "station/device/drive_transport.h"

// Fakes for the transport tests: a hub that records the descriptor requests it is given and
// answers from a script, and a disk whose volume controls answer from a script.
namespace station::testing {

// What a RecordingHub saw of one descriptor request.
struct SeenRequest {
  uint32_t port = 0;
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
};

// One scripted answer: success or a failure with an error, with the data bytes the device puts
// into the reply (data byte 0 is the busy marker when it is 0xFE).
struct HubAnswer {
  bool done = true;
  uint32_t os_error = platform::error::kGenFailure;
  std::vector<uint8_t> data = {0x00};
};

inline HubAnswer Busy(bool done = true) {
  return HubAnswer{done, platform::error::kGenFailure, {kTunnelBusyMarker}};
}
inline HubAnswer Failed(uint32_t error = platform::error::kGenFailure) {
  return HubAnswer{false, error, {0x00}};
}

class RecordingHub final : public platform::StorageDevice, public platform::HubControls {
 public:
  struct State {
    std::vector<SeenRequest> requests;
    std::deque<HubAnswer> script;  // used up first
    HubAnswer fallback;
  };

  explicit RecordingHub(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool PassThrough(platform::PassThroughRequest&, uint32_t& os_error) override {
    os_error = platform::error::kNotSupported;
    return false;
  }

  bool DescriptorRequest(platform::UsbDescriptorRequest& request, uint32_t& data_length,
                         uint32_t& os_error) override {
    state_->requests.push_back({request.connection_index(), request.request_type(),
                                request.request(), request.value(), request.index(),
                                request.length()});
    HubAnswer answer = state_->fallback;
    if (!state_->script.empty()) {
      answer = state_->script.front();
      state_->script.pop_front();
    }
    size_t n = std::min<size_t>(answer.data.size(), request.length());
    std::copy_n(answer.data.begin(), n, request.data());
    data_length = static_cast<uint32_t>(n);
    if (!answer.done) os_error = answer.os_error;
    return answer.done;
  }

 private:
  std::shared_ptr<State> state_;
};

// A transport on a new recording hub, reaching the device on `port` through the tunnel.
inline std::shared_ptr<RecordingHub::State> AttachRecordingHub(CDriveTransport& transport,
                                                               uint32_t port) {
  auto state = std::make_shared<RecordingHub::State>();
  transport.AdoptOnHubPort(platform::AdoptDrive(std::make_unique<RecordingHub>(state)), "hub",
                           port);
  return state;
}

// A transport on a new recording drive (platform/testing/recording_device.h).
inline std::shared_ptr<platform::testing::RecordingDevice::State> AttachRecordingDrive(
    CDriveTransport& transport) {
  auto state = std::make_shared<platform::testing::RecordingDevice::State>();
  transport.Adopt(platform::AdoptDrive(std::make_unique<platform::testing::RecordingDevice>(state)),
                  "drive");
  return state;
}

// A disk with scripted volume controls; pass-through answers like a RecordingDevice.
class FakeDisk final : public platform::StorageDevice, public platform::DiskControls {
 public:
  struct State {
    platform::StorageDeviceNumber number{platform::kFileDeviceDisk, 7, 0};
    platform::DiskGeometry geometry{1000, platform::kMediaRemovable, 255, 63, 512};
    platform::PartitionInformation partition{0, 0x100000, 0, 0};
    uint32_t lock_failures = 0;  // Lock fails this many times (in use), then succeeds
    uint32_t lock_calls = 0;
    uint32_t flushes = 0;
    std::shared_ptr<platform::testing::RecordingDevice::State> drive =
        std::make_shared<platform::testing::RecordingDevice::State>();
  };

  explicit FakeDisk(std::shared_ptr<State> state)
      : state_(std::move(state)), drive_(state_->drive) {}

  bool PassThrough(platform::PassThroughRequest& request, uint32_t& os_error) override {
    return drive_.PassThrough(request, os_error);
  }
  bool GetDeviceNumber(platform::StorageDeviceNumber& number, uint32_t&) override {
    number = state_->number;
    return true;
  }
  bool GetGeometry(platform::DiskGeometry& geometry, uint32_t&) override {
    geometry = state_->geometry;
    return true;
  }
  bool GetPartitionInformation(platform::PartitionInformation& partition, uint32_t&) override {
    partition = state_->partition;
    return true;
  }
  bool Lock(uint32_t& os_error) override {
    if (state_->lock_calls++ < state_->lock_failures) {
      os_error = platform::error::kAccessDenied;
      return false;
    }
    return true;
  }
  bool Unlock(uint32_t&) override { return true; }
  bool Dismount(uint32_t&) override { return true; }
  bool UpdateProperties(uint32_t&) override { return true; }
  bool Flush(uint32_t&) override {
    ++state_->flushes;
    return true;
  }

 private:
  std::shared_ptr<State> state_;
  platform::testing::RecordingDevice drive_;
};

inline std::shared_ptr<FakeDisk::State> AttachFakeDisk(CDriveTransport& transport) {
  auto state = std::make_shared<FakeDisk::State>();
  transport.Adopt(platform::AdoptDrive(std::make_unique<FakeDisk>(state)), "disk");
  return state;
}

}  // namespace station::testing
