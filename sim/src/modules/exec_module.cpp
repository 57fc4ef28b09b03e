#include <algorithm>
#include <span>

#include "answers.h"
#include "module_functions.h"
#include "platform/byte_order.h"
#include "sim/module_image.h"

namespace sim {

namespace {

constexpr size_t kLengthOffset = 6;
static_assert(kLengthOffset == choice::kFieldExecLength);
static_assert(kLengthOffset + 4 < kTagOffset, "the length lies before the tag");

// The module a download carries: a download area of fixed size holds the module zero-padded
// (device_choices.h, "Execute module download"), so the bytes after the module's own length must
// all be zero.
std::span<const uint8_t> PaddedModule(std::span<const uint8_t> data) {
  if (data.size() < module_image::kCrcOffset) return data;
  const uint32_t length = platform::GetBe32(&data[module_image::kLengthOffset]);
  if (length >= data.size()) return data;
  const auto padding = data.subspan(length);
  if (!std::all_of(padding.begin(), padding.end(), [](uint8_t b) { return b == 0; })) return data;
  return data.first(length);
}

}  // namespace

Answer AnswerExecDownload(CommandContext& command) {
  // Whatever happens next, the download area no longer holds what an earlier download left.
  command.execute.downloaded.reset();
  uint8_t length[4];
  for (size_t i = 0; i < sizeof(length); ++i) length[i] = command.block[kLengthOffset + i];
  if (platform::GetBe32(length) != command.data.size()) return RefuseField(kLengthOffset);
  ModuleImageInfo info;
  if (!RecogniseModuleImage(PaddedModule(command.data), &info, nullptr)) {
    return RefuseParameterList();
  }
  // The controller starts an accepted module at once: its module list answers from now on.
  command.execute.downloaded = info;
  command.execute.started = std::move(info);
  command.state = ControllerState::kExecuteFirmware;
  return Good();
}

}  // namespace sim
