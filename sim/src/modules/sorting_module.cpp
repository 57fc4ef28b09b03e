/*
 * Carries out the sorting commands of the host by decoding the command block and calling one
 * SortingFirmware object that lives with the NAND controller. Parameters, patterns and tables set
 * by one command stay in that object, and the later operations, scans and reads work from them, so
 * the host has to set them first. Handlers check the fields they can judge alone and refuse with
 * the offset of the offending byte; the rest is left to the firmware object. Except for the
 * version reply, a command without a NAND controller ends in a simulator fault.
 */
#include <memory>

#include "answers.h"
#include "module_functions.h"
#include "nand_controller.h"
#include "platform/byte_order.h"
#include "sorting_firmware.h"

// Module SORT of the sorting firmware: what each function answers is told in device_choices.h.
namespace sim {

namespace {

// The firmware's memory beside the drive's array, made on first use.
SortingFirmware& FirmwareOf(NandController& nand) {
  // The reference matters: the object made below is stored in the controller itself, so the next
  // command finds the same settings. With a copy of the pointer, each command would start from an
  // empty memory.
  std::shared_ptr<SortingFirmware>& memory = nand.sorting_memory();
  if (!memory) memory = std::make_shared<SortingFirmware>();
  return *memory;
}

// Bytes 8..9 carry the low 16 bits of the data phase's length.
bool LengthMatches(const CommandContext& command) {
  // Only the low 16 bits are compared, so a data phase of 65536 bytes matches a field of 0, and
  // one of 65540 bytes matches 4.
  return command.block.Be16At(choice::kFieldSortLength) == (command.data.size() & 0xFFFF);
}

// Told apart from a refused field: the command may be well formed, but there is no array to carry
// it out on.
Answer NoArray() {
  return OsError(choice::kSimulatorFaultOsError);
}

}  // namespace

Answer AnswerSortingOperation(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const CommandBlock& block = command.block;
  SortOperation op;
  op.units = block[3];
  op.record_mode = block.Be16At(4);
  op.operation = block[6];
  op.flags = block[7];
  op.count = block.Be16At(8);
  // The start is a 14-bit number whose upper six bits share byte 10 with the two option bits.
  // Bytes 0x41 0x02 give start 0x0102, which is 258, and options 1.
  op.start = static_cast<uint32_t>((block[10] & 0x3F) << 8 | block[11]);
  op.options = static_cast<uint8_t>(block[10] >> 6);
  Answer answer = FirmwareOf(*command.nand).Run(*command.nand, op);
  // A data phase is completed with an empty reply only after a clean success. A refusal, a fault
  // or a bad status goes back untouched, so the host does not take it for good data.
  if (answer.kind == AnswerKind::kDone && answer.scsi_status == 0 && !command.data.empty()) {
    return GoodDataIn({}, command.data);
  }
  return answer;
}

Answer AnswerSortGetParameter(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const auto reply = FirmwareOf(*command.nand).ParameterReply(command.nand->flash());
  return GoodDataIn(reply, command.data);
}

Answer AnswerSortControl(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // Power and LED are remembered in the firmware memory, while Set Feature is accepted without any
  // effect. Any other control code is refused at byte 3.
  switch (command.block[3]) {
    case vendor::sort::kControlPowerAndLed:
      FirmwareOf(*command.nand).SetPower(command.block[4] != 0, command.block[5]);
      return Good();
    case vendor::sort::kControlSetFeature:
      return Good();
    default:
      break;
  }
  return RefuseField(choice::kFieldSortUnit);
}

Answer AnswerSortSetParameter(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  return FirmwareOf(*command.nand).SetParameter(command.nand->flash(), command.data);
}

Answer AnswerSortSetPattern(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const uint8_t channel = command.block[3];
  // Patterns are kept by channel, so a channel the drive lacks is turned away before it can reach
  // the firmware memory.
  if (channel >= command.nand->flash().channels) return RefuseField(choice::kFieldSortUnit);
  // The emptiness test is needed beside the length test, because no data with a length field of 0
  // would match.
  if (command.data.empty() || !LengthMatches(command)) {
    return RefuseField(choice::kFieldSortLength);
  }
  return FirmwareOf(*command.nand).SetPattern(*command.nand, channel, command.data);
}

Answer AnswerSortSetTable(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // Unlike a pattern, an empty table with a length field of 0 passes here, and SetTable decides
  // about it.
  if (!LengthMatches(command)) return RefuseField(choice::kFieldSortLength);
  return FirmwareOf(*command.nand)
      .SetTable(command.block[choice::kFieldSortTableKind], command.data);
}

Answer AnswerSortGetResult(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  if (command.block[choice::kFieldSortResultPage] != choice::kSortResultPage) {
    return RefuseField(choice::kFieldSortResultPage);
  }
  if (!LengthMatches(command)) return RefuseField(choice::kFieldSortLength);
  // Sends what an earlier command, such as the initial-defect scan, left in the result; asking for
  // it runs nothing on the array.
  return GoodDataIn(FirmwareOf(*command.nand).result(), command.data);
}

Answer AnswerSortReadyCheck(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // Without a data phase: the read-retry simulation, which changes nothing here.
  if (command.data.empty()) return Good();
  // Each poll with a data phase moves the busy time forward, so the host's repeated polling is
  // what ends it.
  const auto reply = FirmwareOf(*command.nand).Poll();
  return GoodDataIn(reply, command.data);
}

Answer AnswerSortBadColumnMode(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  Answer answer =
      FirmwareOf(*command.nand).BadColumnMode(command.block[choice::kFieldSortBadColumnFlag]);
  if (answer.kind == AnswerKind::kDone && answer.scsi_status == 0 && !command.data.empty()) {
    return GoodDataIn({}, command.data);
  }
  return answer;
}

Answer AnswerSortFullRead(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const CommandBlock& block = command.block;
  const uint32_t units = block.Be16At(choice::kFieldSortFullReadUnits);
  // The data phase must be exactly the announced number of sectors. Zero is refused by itself, as
  // an empty data phase would otherwise satisfy the product.
  if (units == 0 || command.data.size() != size_t{units} * choice::kNandSectorSize) {
    return RefuseField(choice::kFieldSortFullReadUnits);
  }
  // The read fills the data phase directly, so its answer is returned without a further reply
  // being built.
  return FirmwareOf(*command.nand)
      .FullRead(*command.nand, block[choice::kFieldSortUnit], block[10],
                block.Be16At(choice::kFieldSortFullReadBlock),
                block.Be16At(choice::kFieldSortFullReadPage), command.data);
}

Answer AnswerSortScanInitDefect(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const CommandBlock& block = command.block;
  DefectScan scan;
  scan.unit = block[choice::kFieldScanUnit];
  scan.first_block = block.Be16At(4);
  scan.pages = block.Be16At(choice::kFieldScanPages);
  scan.blocks = block.Be16At(choice::kFieldScanBlocks);
  scan.flags = block[choice::kFieldScanFlags];
  scan.value = block[11];
  // The marks found go into the firmware's result, which the host fetches with Get Result; a data
  // phase on the scan itself carries none of them.
  Answer answer = FirmwareOf(*command.nand).ScanInitialDefect(*command.nand, scan);
  if (answer.kind == AnswerKind::kDone && answer.scsi_status == 0 && !command.data.empty()) {
    return GoodDataIn({}, command.data);
  }
  return answer;
}

Answer AnswerSortSetBadColumn(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  if (!LengthMatches(command)) return RefuseField(choice::kFieldSortLength);
  return FirmwareOf(*command.nand)
      .SetBadColumn(command.nand->flash(), command.block[choice::kFieldSortBadColumnUnit],
                    command.block[choice::kFieldSortBadColumnPlane], command.data);
}

Answer AnswerSortGetBadColumn(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  if (!LengthMatches(command)) return RefuseField(choice::kFieldSortLength);
  const CommandBlock& block = command.block;
  const std::optional<std::vector<uint8_t>> table =
      FirmwareOf(*command.nand)
          .BadColumnTable(command.nand->flash(), block[choice::kFieldSortBadColumnUnit],
                          block[choice::kFieldSortBadColumnPlane]);
  // An empty optional does not say whether the unit or the plane was wrong, so the unit is decoded
  // again to name the right byte. Unit 0x21 is channel 1, chip enable 2: with two chip enables the
  // unit is blamed, with four and at least two channels it is the plane.
  if (!table) {
    const uint8_t unit = block[choice::kFieldSortBadColumnUnit];
    const bool unit_outside = (unit & 0x0F) >= command.nand->flash().channels ||
                              (unit >> 4) >= command.nand->flash().chip_enables;
    return RefuseField(unit_outside ? choice::kFieldSortBadColumnUnit
                                    : choice::kFieldSortBadColumnPlane);
  }
  return GoodDataIn(*table, command.data);
}

Answer AnswerSortVersion(CommandContext& command) {
  // The reply is a constant, so no controller is needed.
  return GoodDataIn(choice::kSortFirmwareVersion, command.data);
}

}  // namespace sim
