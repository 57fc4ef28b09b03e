#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "command_block.h"
#include "sim/answer.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"

namespace sim {

// Decides, before the controller sees a command, whether an injected fault takes its place.
// Every rule that matches counts the command; the first rule, in configuration order, that fires
// gives the answer.
class FaultInjector {
 public:
  // Counters follow the rules by position; missing ones start at zero.
  FaultInjector(std::vector<FaultRule> rules, std::vector<FaultCounter> counters);

  // The fault's answer, or none when the command goes through. `counted` tells whether any
  // counter moved (and must be persisted).
  std::optional<Answer> Check(const CommandBlock& block, bool* counted);
  // The data-in byte that a corrupting rule fired for in the last Check, taken once.
  std::optional<uint32_t> TakeCorruption() { return std::exchange(corruption_, std::nullopt); }
  const std::vector<FaultCounter>& counters() const { return counters_; }

 private:
  std::vector<FaultRule> rules_;
  std::vector<FaultCounter> counters_;
  std::optional<uint32_t> corruption_;
};

}  // namespace sim
