#include "answers.h"
#include "module_functions.h"
#include "vendor_functions.h"

namespace sim {

namespace {

constexpr size_t kSwitchValueOffset = 11;
static_assert(kSwitchValueOffset == choice::kFieldTepfSwitchValue);

}  // namespace

// The order of the switch and the download is in device_choices.h ("Execute module download").
Answer AnswerTepfSwitch(CommandContext& command) {
  switch (command.block[kSwitchValueOffset]) {
    case vendor::tepf::kStartFlashFirmware:
      if (!command.config.firmware_on_flash) break;
      command.state = ControllerState::kBooted;
      return Good();
    case vendor::tepf::kRunDownloadedModule:
      if (!command.execute.downloaded) {
        // Nothing to run: the boot code takes over again, ready for a download.
        command.execute.started.reset();
        command.state = ControllerState::kBootCode;
        return Good();
      }
      command.execute.started = command.execute.downloaded;
      command.state = ControllerState::kExecuteFirmware;
      return Good();
    default:
      break;
  }
  return RefuseField(kSwitchValueOffset);
}

}  // namespace sim
