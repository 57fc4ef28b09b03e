/*
 * Answers the standard SCSI commands by operation code. Test unit ready, start/stop and cache
 * synchronisation succeed without doing anything, while inquiry and capacity build a reply from
 * the configuration and the image. Reads and writes share one path that checks length, direction
 * and range before it touches the image. Capacity and transfers both go by the data space, so the
 * host is not offered blocks beyond it.
 */
#include <algorithm>
#include <array>

#include "answers.h"
#include "lba_image.h"
#include "module_functions.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"

// The standard commands of the booted drive: a disk of 512-byte blocks (device_choices.h).
namespace sim {

namespace {

// Fills the field with spaces first, then copies what fits: longer text is cut and no terminator
// is written.
void PutPadded(std::string_view text, uint8_t* out, size_t length) {
  std::fill_n(out, length, uint8_t{' '});
  std::copy_n(text.begin(), std::min(text.size(), length), out);
}

Answer StandardInquiry(CommandContext& command) {
  if ((command.block[choice::kFieldInquiryEvpd] & 1) != 0) {
    return RefuseField(choice::kFieldInquiryEvpd);
  }
  std::array<uint8_t, choice::kStandardInquiryLength> reply{};
  reply[1] = choice::kInquiryRemovable;
  reply[2] = choice::kInquiryVersion;
  reply[3] = 2;  // response data format
  // The additional length counts the bytes after this one, hence total less 5.
  reply[4] = choice::kStandardInquiryLength - 5;
  PutPadded(command.config.vendor, &reply[8], 8);
  PutPadded(command.config.model, &reply[16], 16);
  PutPadded("1.00", &reply[32], 4);
  return GoodDataIn(reply, command.data);
}

Answer ReadCapacity(CommandContext& command, const LbaImage& blocks) {
  // The partitions took the whole disk: no medium is left for the standard commands.
  if (blocks.data_sectors() == 0) {
    return SenseError(choice::kSenseKeyNotReady, choice::kAscMediumNotPresent, 0);
  }
  std::array<uint8_t, 8> reply{};
  // The reply names the last block, so 1000 blocks give 999. Zero was answered above and cannot
  // wrap here.
  platform::PutBe32(&reply[0], blocks.data_sectors() - 1);
  platform::PutBe32(&reply[4], choice::kLogicalBlockSize);
  return GoodDataIn(reply, command.data);
}

Answer ReadOrWrite(CommandContext& command, LbaImage& blocks, bool write) {
  const uint32_t lba = command.block.Be32At(2);
  const uint16_t count = command.block.Be16At(choice::kFieldTransferLength10);
  // Three blocks need exactly 1536 bytes; the image gets the raw pointer and relies on this.
  if (command.data.size() != uint64_t{count} * choice::kLogicalBlockSize) {
    return RefuseField(choice::kFieldTransferLength10);
  }
  const platform::DataDirection wanted =
      write ? platform::DataDirection::kOut : platform::DataDirection::kIn;
  // A transfer of no blocks moves no data, so its direction does not matter.
  if (count != 0 && command.direction != wanted) return OsError(choice::kWrongDirectionOsError);
  // Comes before the zero-count return, so an empty transfer has its address checked too.
  if (!blocks.InDataSpace(lba, count)) {
    return SenseError(choice::kSenseKeyIllegalRequest, choice::kAscLbaOutOfRange, 0);
  }
  if (count == 0) return Good();
  const bool done = write ? blocks.Write(lba, count, command.data.data())
                          : blocks.Read(lba, count, command.data.data());
  return done ? Good() : OsError(choice::kSimulatorFaultOsError);
}

}  // namespace

Answer AnswerStandardCommand(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  switch (command.block.operation_code()) {
    case choice::kScsiTestUnitReady:
    case choice::kScsiStartStopUnit:
    case choice::kScsiSynchronizeCache10:
      return Good();
    case choice::kScsiInquiry:
      return StandardInquiry(command);
    case choice::kScsiReadCapacity10:
      return ReadCapacity(command, *command.blocks);
    case choice::kScsiRead10:
      return ReadOrWrite(command, *command.blocks, false);
    case choice::kScsiWrite10:
      return ReadOrWrite(command, *command.blocks, true);
    default:
      break;
  }
  return RefuseOperationCode();
}

}  // namespace sim
