#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "command_block.h"
#include "platform/storage_io.h"
#include "sim/answer.h"
#include "sim/controller_state.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"

namespace sim {

class LbaImage;
class NandController;

// The partition manager's memory in the controller (device_choices.h, P.M.): whether its writes
// are unlocked, the seed it gave last and how many it gave.
struct PmSession {
  bool unlocked = false;
  std::optional<uint16_t> seed;
  uint32_t seeds_given = 0;
};

// What a module function sees of one command: the drive, the block and the data phase already
// checked against the function's direction. A function may move the controller to another state.
struct CommandContext {
  const DriveConfig& config;
  ControllerState& state;
  ExecuteModules& execute;
  const CommandBlock& block;
  std::span<uint8_t> data;
  NandController* nand;  // the flash array; null for a controller without one
  platform::DataDirection direction = platform::DataDirection::kNone;
  LbaImage* blocks = nullptr;  // the booted drive's logical blocks; null when it has none
  PmSession* pm = nullptr;     // the partition manager's memory; null when it has none
};

// How a function moves data: kIn fills the caller's span, kNone moves nothing, kEither is
// decided by the block and checked by the function itself.
enum class DataPhase : uint8_t { kNone, kIn, kOut, kEither };

using ModuleFunction = Answer (*)(CommandContext& command);

}  // namespace sim
