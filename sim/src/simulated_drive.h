#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "controller.h"
#include "fault_injector.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "trace_log.h"

namespace sim {

// A drive folder brought to life: configuration, controller, fault counters and trace, with every
// change of state written back to state.ini before the command's answer leaves.
class SimulatedDrive final : public Drive {
 public:
  // Null with a reason when drive.ini is missing or malformed, state.ini is malformed, or the
  // trace cannot be opened. A folder without state.ini starts in the configured state.
  static std::shared_ptr<SimulatedDrive> Load(const std::string& folder, std::string* reason);

  SimulatedDrive(std::string folder, DriveConfig config, const DriveState& state,
                 std::unique_ptr<TraceLog> trace);

  Answer Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                 std::span<uint8_t> data) override;

 private:
  bool Persist();

  const std::string folder_;
  const DriveConfig config_;
  Controller controller_;  // refers to config_
  FaultInjector faults_;
  std::unique_ptr<TraceLog> trace_;  // null when tracing is off
  std::mutex mutex_;                 // one command at a time
};

}  // namespace sim
