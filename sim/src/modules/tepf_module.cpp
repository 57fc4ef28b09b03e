#include <optional>
#include <string>

#include "answers.h"
#include "booted_capacity.h"
#include "flash_tables.h"
#include "lba_image.h"
#include "module_functions.h"
#include "nand_controller.h"
#include "system_block_boot.h"
#include "vendor_functions.h"

namespace sim {

namespace {

constexpr size_t kSwitchValueOffset = 11;
static_assert(kSwitchValueOffset == choice::kFieldTepfSwitchValue);

// The switch cannot be carried out: the drive stays as it is, and the refusal log says why.
Answer RefuseBoot(CommandContext& command, const std::string& why) {
  command.nand->NoteRefusal("boot from the system block: " + why);
  return RefuseField(kSwitchValueOffset);
}

// A drive without firmware configured on its flash boots from the system block the host wrote
// (device_choices.h, "Boot from the system block").
Answer BootFromSystemBlock(CommandContext& command) {
  // A controller without flash or disk has nothing to boot from.
  if (command.nand == nullptr || command.blocks == nullptr) return RefuseField(kSwitchValueOffset);
  boot::SystemBlockFound found;
  std::string reason;
  switch (boot::CheckSystemBlock(command.nand->array(), command.nand->units(), &found, &reason)) {
    case boot::BootCheck::kSound:
      break;
    case boot::BootCheck::kRefused:
      return RefuseBoot(command, reason);
    case boot::BootCheck::kStorageFault:
      return OsError(choice::kSimulatorFaultOsError);
  }
  const std::optional<uint32_t> capacity = boot::CapturedCapacity(command.blocks->folder());
  if (!capacity) return RefuseBoot(command, "no ECC block with a capacity was accepted");
  if (*capacity <= command.config.pm_unit) {
    return RefuseBoot(command, "the captured capacity " + std::to_string(*capacity) +
                                   " leaves no block besides the " +
                                   std::to_string(command.config.pm_unit) + " reserved ones");
  }
  // The drive never presents more than its tables map; the host may ask for less.
  uint64_t mapped = 0;
  switch (boot::TableSectors(command.nand->array(), command.nand->units(), &mapped)) {
    case boot::TableRead::kFound:
      break;
    case boot::TableRead::kNoTables:
      return RefuseBoot(command, "no zone pages on the flash map a capacity");
    case boot::TableRead::kStorageFault:
      return OsError(choice::kSimulatorFaultOsError);
  }
  if (*capacity > mapped) {
    return RefuseBoot(command, "the captured capacity " + std::to_string(*capacity) +
                                   " is above the " + std::to_string(mapped) +
                                   " sectors the zone pages map");
  }
  command.blocks->set_sectors(*capacity);
  command.blocks->RefreshDataSpace(command.config.pm_unit);
  command.state = ControllerState::kBooted;
  return Good();
}

}  // namespace

// The order of the switch and the download is in device_choices.h ("Execute module download").
Answer AnswerTepfSwitch(CommandContext& command) {
  switch (command.block[kSwitchValueOffset]) {
    case vendor::tepf::kStartFlashFirmware:
      if (!command.config.firmware_on_flash) return BootFromSystemBlock(command);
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
