/*
 * Answers two NFTL queries: the version comes from the drive's configuration, the state is a
 * fixed-size block of zeros.
 */
#include <algorithm>
#include <array>

#include "answers.h"
#include "module_functions.h"

namespace sim {

Answer AnswerNftlVersion(CommandContext& command) {
  return GoodDataIn(command.config.nftl_version, command.data);
}

Answer AnswerNftlState(CommandContext& command) {
  const std::array<uint8_t, choice::kNftlStateSize> state{};
  return GoodDataIn(state, command.data);
}

}  // namespace sim
