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
  // The host decides how much it reads, not the length in the block: a shorter transfer gets
  // the start of the reply, a longer one zeros after it.
  size_t copied = std::min(reply.size(), command.data.size());
  std::copy_n(reply.begin(), copied, command.data.begin());
  std::fill(command.data.begin() + copied, command.data.end(), uint8_t{0});
  return Good();
}

}  // namespace sim
