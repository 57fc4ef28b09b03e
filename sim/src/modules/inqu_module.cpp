#include <algorithm>

#include "answers.h"
#include "module_functions.h"
#include "sim/inquiry_reply.h"

namespace sim {

Answer AnswerInquiry(CommandContext& command) {
  InquiryReplyBytes reply;
  std::string reason;
  // The configuration was validated for every state's own list when the drive was made; only a
  // started module's longer list with long texts can overflow the reply.
  if (!EncodeInquiryReply(InquiryReplyOf(command.config, command.state, command.execute),
                          InquiryFormOf(command.block[kInquiryFormByte]), &reply, &reason)) {
    return OsError(choice::kSimulatorFaultOsError);
  }
  return GoodDataIn(reply, command.data);
}

}  // namespace sim
