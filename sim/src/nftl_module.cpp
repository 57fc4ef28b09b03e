/*
 * Answers with the configured version bytes, cut short when the command's buffer is smaller and
 * followed by zeros when it is larger.
 */
#include <algorithm>

#include "answers.h"
#include "module_functions.h"

namespace sim {

Answer AnswerNftlVersion(CommandContext& command) {
  const std::array<uint8_t, 4>& version = command.config.nftl_version;
  size_t copied = std::min(version.size(), command.data.size());
  std::copy_n(version.begin(), copied, command.data.begin());
  std::fill(command.data.begin() + copied, command.data.end(), uint8_t{0});
  return Good();
}

}  // namespace sim
