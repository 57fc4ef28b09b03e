#include <algorithm>

#include "answers.h"
#include "module_functions.h"

namespace sim {

Answer AnswerNftlVersion(CommandContext& command) {
  return GoodDataIn(command.config.nftl_version, command.data);
}

}  // namespace sim
