#pragma once

#include "command_context.h"

// The functions of the firmware modules, one file per module.
namespace sim {

// INQU 0: the module list reply, as long as the transfer the host asked for.
Answer AnswerInquiry(CommandContext& command);
// TEPF 0: switch to the firmware that block byte 11 names.
Answer AnswerTepfSwitch(CommandContext& command);
// NFTL 254: the four version bytes of the translation layer.
Answer AnswerNftlVersion(CommandContext& command);

}  // namespace sim
