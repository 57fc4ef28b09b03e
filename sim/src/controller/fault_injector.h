#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "command_block.h"
#include "sim/answer.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"

namespace sim {

// Decides, before the controller sees a command (or the drive a file operation on its volume),
// whether an injected fault takes its place. Every rule that matches counts the command; the
// first rule, in configuration order, that fires gives the fault.
class FaultInjector {
 public:
  // Counters follow the rules by position; missing ones start at zero.
  FaultInjector(std::vector<FaultRule> rules, std::vector<FaultCounter> counters);

  // The rule that fires for the command, or null when it goes through. `counted` tells whether
  // any counter moved (and must be persisted). A corrupting rule does not stop the command: it
  // is left for TakeCorruption.
  const FaultRule* Check(const CommandBlock& block, bool* counted);
  // The same for a file operation (drive_config.h, kFileOperations) on the drive's volume.
  const FaultRule* CheckFile(std::string_view operation, bool* counted);
  // The data-in byte that a corrupting rule fired for in the last Check, taken once.
  std::optional<uint32_t> TakeCorruption() { return std::exchange(corruption_, std::nullopt); }
  const std::vector<FaultCounter>& counters() const { return counters_; }
  const std::vector<FaultRule>& rules() const { return rules_; }

 private:
  template <typename Matches>
  const FaultRule* Fire(const Matches& matches, bool* counted);

  std::vector<FaultRule> rules_;
  std::vector<FaultCounter> counters_;
  std::optional<uint32_t> corruption_;
};

// The answer an answer-only effect gives (error, no answer, CHECK CONDITION); none for the
// effects the drive carries out itself (corruption, removal, stuck busy).
std::optional<Answer> FaultAnswer(const FaultRule& rule);

}  // namespace sim
