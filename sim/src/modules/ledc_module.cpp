/*
 * Keeps the three LED fields of the command block in the execute state, replacing earlier values,
 * and answers good.
 */
#include "answers.h"
#include "module_functions.h"
#include "sim/device_choices.h"

namespace sim {

// device_choices.h, "Module LEDC".
Answer AnswerLedState(CommandContext& command) {
  command.execute.led =
      std::array<uint8_t, 3>{command.block[choice::kLedFieldA], command.block[choice::kLedFieldB],
                             command.block[choice::kLedFieldC]};
  return Good();
}

}  // namespace sim
