#pragma once

#include <cstdint>
#include <span>

#include "command_block.h"
#include "platform/storage_io.h"
#include "sim/answer.h"
#include "sim/controller_state.h"
#include "sim/drive_config.h"

namespace sim {

// The controller's command dispatch: a vendor block goes to the module that the current state
// lists at the block's index, and on to the function the module answers in that state.
class Controller {
 public:
  // The configuration must outlive the controller.
  Controller(const DriveConfig& config, ControllerState state) : config_(config), state_(state) {}

  Answer Execute(const CommandBlock& block, platform::DataDirection direction,
                 std::span<uint8_t> data);
  ControllerState state() const { return state_; }

 private:
  Answer ExecuteVendorCommand(const CommandBlock& block, platform::DataDirection direction,
                              std::span<uint8_t> data);

  const DriveConfig& config_;
  ControllerState state_;
};

}  // namespace sim
