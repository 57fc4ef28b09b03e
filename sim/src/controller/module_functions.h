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
Answer AnswerNftlState(CommandContext& command);
// NAND: the flash array (nand_module.cpp; what each answers is in device_choices.h).
Answer AnswerNandErase(CommandContext& command);
Answer AnswerNandSetup(CommandContext& command);
Answer AnswerNandStatus(CommandContext& command);
Answer AnswerNandPageRead(CommandContext& command);
Answer AnswerNandPageWrite(CommandContext& command);
Answer AnswerNandConfigurationRead(CommandContext& command);
Answer AnswerNandFeatureWrite(CommandContext& command);
Answer AnswerNandFeatureRead(CommandContext& command);
Answer AnswerNandRegisterWrite(CommandContext& command);
Answer AnswerNandRegisterRead(CommandContext& command);
Answer AnswerNandMapQuery(CommandContext& command);
Answer AnswerNandRawAccess(CommandContext& command);
Answer AnswerNandReset(CommandContext& command);
Answer AnswerNandControl(CommandContext& command);
Answer AnswerNandParameterPage(CommandContext& command);
Answer AnswerNandTableUpload(CommandContext& command);
Answer AnswerNandRetryTableUpload(CommandContext& command);
// LEDC 0: the LED's three values (ledc_module.cpp).
Answer AnswerLedState(CommandContext& command);
// EXEC 0: takes an execute module image and keeps it as downloaded.
Answer AnswerExecDownload(CommandContext& command);
// SORT: the sorting firmware on the flash array (sorting_module.cpp; device_choices.h).
Answer AnswerSortingOperation(CommandContext& command);
Answer AnswerSortGetParameter(CommandContext& command);
Answer AnswerSortControl(CommandContext& command);
Answer AnswerSortSetParameter(CommandContext& command);
Answer AnswerSortSetPattern(CommandContext& command);
Answer AnswerSortSetTable(CommandContext& command);
Answer AnswerSortGetResult(CommandContext& command);
Answer AnswerSortReadyCheck(CommandContext& command);
Answer AnswerSortVersion(CommandContext& command);
Answer AnswerSortBadColumnMode(CommandContext& command);
Answer AnswerSortFullRead(CommandContext& command);
Answer AnswerSortScanInitDefect(CommandContext& command);
Answer AnswerSortSetBadColumn(CommandContext& command);
Answer AnswerSortGetBadColumn(CommandContext& command);
// P.M.: the partition manager of the booted firmware (pm_module.cpp; device_choices.h).
Answer AnswerPmWriteSectors(CommandContext& command);
Answer AnswerPmReadTable(CommandContext& command);
Answer AnswerPmWriteEntries(CommandContext& command);
Answer AnswerPmReadSectors(CommandContext& command);
Answer AnswerPmCapability(CommandContext& command);
Answer AnswerPmSeed(CommandContext& command);
Answer AnswerPmUnlock(CommandContext& command);
// MPSV: the test firmware on the flash array (mpsv_module.cpp; device_choices.h).
Answer AnswerMpsvTiming(CommandContext& command);
Answer AnswerMpsvParameters(CommandContext& command);
Answer AnswerMpsvErase(CommandContext& command);
Answer AnswerMpsvProgram(CommandContext& command);
Answer AnswerMpsvRead(CommandContext& command);
// The standard commands of the booted drive (scsi_block_module.cpp).
Answer AnswerStandardCommand(CommandContext& command);

}  // namespace sim
