/*
 * Answers the partition commands: sector reads and writes inside an area, the table values, the
 * entries list, and the seed and unlock exchange. Sector commands turn an area number and a
 * relative address into disk blocks through the entries kept in the drive folder, so a list
 * written by one command governs the next. Sector writes and entry writes first pass the lock
 * check. To lift the lock the host asks for a seed, then sends the access text scrambled with it;
 * both steps meet in command.pm, which must exist for them.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "answers.h"
#include "host_files.h"
#include "lba_image.h"
#include "module_functions.h"
#include "platform/byte_order.h"
#include "pm_areas.h"
#include "sim/device_choices.h"
#include "vendor_functions.h"

// Module P.M. of the booted firmware: the partition table and the areas it makes of the disk's
// logical blocks (device_choices.h).
namespace sim {

namespace {

uint64_t ReservedStart(const CommandContext& command) {
  return PmReservedStart(command.blocks->sectors(), command.config.pm_unit);
}

// Reads the entries from the folder on each call, so there is no cached copy to refresh after a
// new list is written.
std::optional<PmExtent> AreaOf(const CommandContext& command, uint8_t area) {
  return PmAreaOf(StoredPmEntries(command.blocks->folder()), command.blocks->sectors(),
                  command.config.pm_unit, area);
}

// Accepts a list made of whole entries, at least one and at most kPmMaxEntries, whose first entry
// describes the disk and whose others end below the reserved blocks. A list of the first entry
// alone passes.
bool EntriesFit(const CommandContext& command, std::span<const uint8_t> entries) {
  if (entries.empty() || entries.size() % choice::kPmEntrySize != 0 ||
      entries.size() / choice::kPmEntrySize > choice::kPmMaxEntries) {
    return false;
  }
  // The first entry carries the last block number, a 1 and a zero byte: a disk of 1000 blocks
  // needs 999 here.
  if (platform::GetBe32(&entries[0]) != command.blocks->sectors() - 1 ||
      platform::GetBe32(&entries[4]) != 1 || entries[8] != 0) {
    return false;
  }
  for (size_t offset = choice::kPmEntrySize; offset < entries.size();
       offset += choice::kPmEntrySize) {
    const uint64_t start = platform::GetBe32(&entries[offset]);
    const uint64_t size = platform::GetBe32(&entries[offset + 4]);
    // The sum is taken in 64 bits, so a start of 0xFFFFFFFF with size 2 is refused instead of
    // wrapping to 1. An area ending exactly at the reserved start is accepted.
    if (start + size > ReservedStart(command)) return false;
  }
  return true;
}

// A locked module takes no write (device_choices.h, P.M.).
bool WritesRefused(const CommandContext& command) {
  // Without a pm state no unlock can have been recorded, so a locked configuration refuses.
  return command.config.pm_locked && (command.pm == nullptr || !command.pm->unlocked);
}

Answer WriteProtected() {
  return SenseError(choice::kSenseKeyDataProtect, choice::kAscWriteProtected, 0);
}

// The key stream of the text's scrambling, bit order 1 (the first key bit in bit 7): register
// bits r[n] with r[n + 15] = r[n] ^ r[n + 1], the seed's bit 14 as r[0] down to its bit 0 as
// r[14]; key bit k is r[k + 15]. XORing it again gives the text back.
void UnscrambleText(std::span<uint8_t> text, uint16_t seed) {
  // One byte per register bit: 15 from the seed, then one for each bit of text.
  std::vector<uint8_t> r(15 + text.size() * 8);
  // Bit 15 of the seed takes no part.
  for (size_t i = 0; i < 15; ++i) r[i] = static_cast<uint8_t>((seed >> (14 - i)) & 1);
  for (size_t k = 0; k < text.size() * 8; ++k) {
    // With seed 1 just r[14] is set at first, so key bits 13 and 14 are the first ones set and the
    // key begins 00 06.
    r[k + 15] = r[k] ^ r[k + 1];
    text[k / 8] = static_cast<uint8_t>(text[k / 8] ^ (r[k + 15] << (7 - k % 8)));
  }
}

uint16_t LengthField(const CommandBlock& block) {
  const uint8_t bytes[2] = {block[choice::kFieldPmLength], block[choice::kFieldPmLength + 1]};
  return platform::GetBe16(bytes);
}

// Checks a sector command and finds its blocks; an answer when it is refused.
std::optional<Answer> CheckSectors(const CommandContext& command, uint64_t* first,
                                   uint32_t* count) {
  const CommandBlock& block = command.block;
  const uint16_t sectors = LengthField(block);
  // The caller hands the raw data pointer on with this sector count, so the buffer must match it
  // exactly. A count of zero is refused too.
  if (sectors == 0 || command.data.size() != uint64_t{sectors} * choice::kLogicalBlockSize) {
    return RefuseField(choice::kFieldPmLength);
  }
  const std::optional<PmExtent> area = AreaOf(command, block[choice::kFieldPmArea]);
  if (!area) return RefuseField(choice::kFieldPmArea);
  const uint8_t lba_bytes[4] = {block[4], block[5], block[6], block[7]};
  const uint64_t lba = platform::GetBe32(lba_bytes);
  // The address counts from the start of the area. In an area of 100 sectors at block 5000,
  // address 98 with 2 sectors gives blocks 5098 and 5099, while 3 sectors are refused. The second
  // test holds the result to the disk as well, should the entries reach beyond it.
  if (lba + sectors > area->size || !command.blocks->InRange(area->first + lba, sectors)) {
    return SenseError(choice::kSenseKeyIllegalRequest, choice::kAscLbaOutOfRange, 0);
  }
  *first = area->first + lba;
  *count = sectors;
  return std::nullopt;
}

}  // namespace

Answer AnswerPmWriteSectors(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (WritesRefused(command)) return WriteProtected();
  uint64_t first = 0;
  uint32_t count = 0;
  if (std::optional<Answer> refused = CheckSectors(command, &first, &count)) return *refused;
  return command.blocks->Write(first, count, command.data.data())
             ? Good()
             : OsError(choice::kSimulatorFaultOsError);
}

// Works like the write but does not ask for the lock: a locked module can still be read.
Answer AnswerPmReadSectors(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  uint64_t first = 0;
  uint32_t count = 0;
  if (std::optional<Answer> refused = CheckSectors(command, &first, &count)) return *refused;
  return command.blocks->Read(first, count, command.data.data())
             ? Good()
             : OsError(choice::kSimulatorFaultOsError);
}

Answer AnswerPmReadTable(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  std::array<uint8_t, choice::kPmTableReplySize> reply{};
  // The host gets the number of the last block, not the count of blocks; bytes after the three
  // values stay zero.
  platform::PutBe32(&reply[0], command.blocks->sectors() - 1);
  platform::PutBe32(&reply[4], choice::kLogicalBlockSize);
  platform::PutBe32(&reply[8], command.config.pm_unit);
  return GoodDataIn(reply, command.data);
}

Answer AnswerPmWriteEntries(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (WritesRefused(command)) return WriteProtected();
  // The field has 16 bits, so it is compared with the low 16 bits of the data size.
  if (LengthField(command.block) != (command.data.size() & 0xFFFF)) {
    return RefuseField(choice::kFieldPmLength);
  }
  // Checked before the file is touched, so a refused list leaves the stored one in place.
  if (!EntriesFit(command, command.data)) return RefuseParameterList();
  const std::string path =
      (std::filesystem::path(command.blocks->folder()) / choice::kPmEntriesFileName).string();
  if (WriteHostFile(path, command.data, false) != 0) {
    return OsError(choice::kSimulatorFaultOsError);
  }
  // Must follow the file write, and is skipped when that fails, so that the data space is not
  // refreshed for a list that was not kept.
  command.blocks->RefreshDataSpace(command.config.pm_unit);
  return Good();
}

Answer AnswerPmCapability(CommandContext& command) {
  std::array<uint8_t, choice::kPmCapabilityReplySize> reply{};
  reply[0] = command.config.pm_capability;
  return GoodDataIn(reply, command.data);
}

Answer AnswerPmSeed(CommandContext& command) {
  if (command.pm == nullptr) return OsError(choice::kSimulatorFaultOsError);
  // The counter moves on with each request, so the first one gets PmSeed(0) and the second
  // PmSeed(1). The new seed replaces the one before it for the unlock.
  const uint16_t seed = choice::PmSeed(command.pm->seeds_given++);
  command.pm->seed = seed;
  std::array<uint8_t, choice::kPmSeedReplySize> reply{};
  platform::PutBe16(reply.data(), seed);
  return GoodDataIn(reply, command.data);
}

Answer AnswerPmUnlock(CommandContext& command) {
  if (command.pm == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (command.block[choice::kFieldPmSubCode] != vendor::pm::kUnlockAccessText) {
    return RefuseField(choice::kFieldPmSubCode);
  }
  if (LengthField(command.block) != command.data.size()) {
    return RefuseField(choice::kFieldPmLength);
  }
  // The exact length also bounds the comparison below, which reads as many bytes of kAccessText as
  // the text has. An unlock before any seed was given is refused here.
  if (command.data.size() != vendor::pm::kAccessTextLength || !command.pm->seed) {
    return RefuseParameterList();
  }
  // Unscrambling works in place, so it is done on a copy and the command's data stays as sent.
  std::vector<uint8_t> text(command.data.begin(), command.data.end());
  UnscrambleText(text, *command.pm->seed);
  if (!std::equal(text.begin(), text.end(), vendor::pm::kAccessText)) return RefuseParameterList();
  command.pm->unlocked = true;
  return Good();
}

}  // namespace sim
