#include "answers.h"
#include "module_functions.h"
#include "platform/byte_order.h"
#include "sim/module_image.h"

namespace sim {

namespace {

constexpr size_t kLengthOffset = 6;
static_assert(kLengthOffset == choice::kFieldExecLength);
static_assert(kLengthOffset + 4 < kTagOffset, "the length lies before the tag");

}  // namespace

Answer AnswerExecDownload(CommandContext& command) {
  // Whatever happens next, the download area no longer holds what an earlier download left.
  command.execute.downloaded.reset();
  uint8_t length[4];
  for (size_t i = 0; i < sizeof(length); ++i) length[i] = command.block[kLengthOffset + i];
  if (platform::GetBe32(length) != command.data.size()) return RefuseField(kLengthOffset);
  ModuleImageInfo info;
  if (!RecogniseModuleImage(command.data, &info, nullptr)) return RefuseParameterList();
  // The controller starts an accepted module at once: its module list answers from now on.
  command.execute.downloaded = info;
  command.execute.started = std::move(info);
  command.state = ControllerState::kExecuteFirmware;
  return Good();
}

}  // namespace sim
