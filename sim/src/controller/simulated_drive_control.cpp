#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "simulated_drive.h"

// The drive's default control pipe as a hub reaches it: the hub descriptor tunnel and the string
// descriptors (device_choices.h).
namespace sim {

namespace {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptorType = 3;
constexpr size_t kDescriptorHeadSize = 2;
constexpr size_t kMaxDescriptorSize = 0xFF;  // bLength is one byte

ControlAnswer Stalled() {
  ControlAnswer answer;
  answer.stalled = true;
  return answer;
}

// A string descriptor: bLength, type 3, then the text as UTF-16LE, cut to what bLength can count.
std::vector<uint8_t> StringDescriptor(std::string_view text) {
  size_t characters = std::min(text.size(), (kMaxDescriptorSize - kDescriptorHeadSize) / 2);
  std::vector<uint8_t> descriptor(kDescriptorHeadSize + 2 * characters);
  descriptor[0] = static_cast<uint8_t>(descriptor.size());
  descriptor[1] = kStringDescriptorType;
  for (size_t i = 0; i < characters; ++i) {
    platform::PutLe16(&descriptor[kDescriptorHeadSize + 2 * i], static_cast<uint8_t>(text[i]));
  }
  return descriptor;
}

ControlAnswer AnswerStringDescriptor(const DriveConfig& config, const SetupPacket& setup,
                                     std::span<uint8_t> data) {
  const uint8_t index = static_cast<uint8_t>(setup.value);
  std::vector<uint8_t> descriptor;
  if (index == 0) {
    descriptor = {4, kStringDescriptorType, 0, 0};
    platform::PutLe16(&descriptor[2], choice::kStringLanguage);
  } else if (setup.index != choice::kStringLanguage) {
    return Stalled();
  } else if (index == choice::kManufacturerStringIndex) {
    descriptor = StringDescriptor(config.vendor);
  } else if (index == choice::kProductStringIndex) {
    descriptor = StringDescriptor(config.model);
  } else {
    return Stalled();
  }
  ControlAnswer answer;
  answer.length = std::min(descriptor.size(), data.size());
  std::copy_n(descriptor.begin(), answer.length, data.begin());
  return answer;
}

}  // namespace

ControlAnswer SimulatedDrive::Control(const SetupPacket& setup, std::span<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TunnelEndpoint::IsTunnelRequest(setup)) {
    return tunnel_.Handle(setup, data, config_.tunnel_busy,
                          [this](std::span<const uint8_t> cdb, platform::DataDirection direction,
                                 std::span<uint8_t> command_data) {
                            return ExecuteLocked(cdb, direction, command_data);
                          });
  }
  if (setup.request_type == kRequestTypeIn && setup.request == kGetDescriptor &&
      setup.value >> 8 == kStringDescriptorType) {
    return AnswerStringDescriptor(config_, setup, data);
  }
  return Stalled();
}

}  // namespace sim
