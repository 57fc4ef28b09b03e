/*
 * Performs the NAND reset and, if the same command also carries the erase query, replaces the last
 * operation status with the answer. The query is considered only when a controller is present and
 * the reset succeeded.
 */
#include <string>

#include "answers.h"
#include "module_functions.h"
#include "nand_controller.h"
#include "platform/byte_order.h"

// Module NAND's control command (function 7): the reset, and the erase query (device_choices.h).
namespace sim {

Answer AnswerNandControl(CommandContext& command) {
  const Answer answer = AnswerNandReset(command);
  if (command.nand == nullptr || answer.kind != AnswerKind::kDone || answer.scsi_status != 0) {
    return answer;
  }
  const uint8_t value[2] = {command.block[choice::kNandControlValue],
                            command.block[choice::kNandControlValue + 1]};
  if (platform::GetBe16(value) != choice::kNandEraseQuery) return answer;
  const std::string ldbt = "table-" + std::to_string(choice::kNandTableSelectorLdbt) + ".bin";
  // LoadTable returns the same empty result for a missing file and an empty one, so either reports
  // the full erase as due.
  command.nand->SetLastOperationStatus(command.nand->LoadTable(ldbt).empty()
                                           ? choice::kNandFullEraseDue
                                           : choice::kNandStatusPassed);
  return answer;
}

}  // namespace sim
