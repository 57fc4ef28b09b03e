#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "command_block.h"
#include "command_context.h"
#include "platform/storage_io.h"
#include "sim/answer.h"
#include "sim/controller_state.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"

namespace sim {

class LbaImage;
class NandController;

// The controller's command dispatch: a vendor block goes to the module that the current state
// lists at the block's index, and on to the function the module answers in that state.
class Controller {
 public:
  // The configuration must outlive the controller.
  Controller(const DriveConfig& config, ControllerState state, ExecuteModules execute = {})
      : config_(config), state_(state), execute_(std::move(execute)) {}

  Answer Execute(const CommandBlock& block, platform::DataDirection direction,
                 std::span<uint8_t> data);
  ControllerState state() const { return state_; }
  // The flash array module NAND works on; it must outlive the controller.
  void AttachNand(NandController* nand) { nand_ = nand; }
  // The logical blocks the booted firmware presents; they must outlive the controller.
  void AttachBlocks(LbaImage* blocks) { blocks_ = blocks; }
  const ExecuteModules& execute() const { return execute_; }
  // Power off and on: the controller comes back in its mask boot code, and what was downloaded
  // into its memory is gone.
  void PowerCycle() {
    state_ = ControllerState::kBootCode;
    execute_ = {};
    pm_ = {};
  }

 private:
  Answer ExecuteVendorCommand(const CommandBlock& block, platform::DataDirection direction,
                              std::span<uint8_t> data);

  const DriveConfig& config_;
  ControllerState state_;
  ExecuteModules execute_;
  NandController* nand_ = nullptr;
  LbaImage* blocks_ = nullptr;
  PmSession pm_;
};

}  // namespace sim
