#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "answers.h"
#include "lba_image.h"
#include "module_functions.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"

// Module P.M. of the booted firmware: the partition table and the areas it makes of the disk's
// logical blocks (device_choices.h).
namespace sim {

namespace {

struct Extent {
  uint64_t first = 0;  // block of area sector 0
  uint64_t size = 0;   // sectors of the area
};

std::filesystem::path EntriesPath(const LbaImage& blocks) {
  return std::filesystem::path(blocks.folder()) / choice::kPmEntriesFileName;
}

// The entries last written; empty when none were, or the file cannot be read.
std::vector<uint8_t> StoredEntries(const LbaImage& blocks) {
  std::ifstream file(EntriesPath(blocks), std::ios::binary);
  if (!file) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

uint64_t ReservedStart(const LbaImage& blocks) {
  return uint64_t{blocks.sectors()} - choice::kPmReservedSectors;
}

std::optional<Extent> AreaOf(const LbaImage& blocks, uint8_t area) {
  if (area == 0) return Extent{ReservedStart(blocks), choice::kPmReservedSectors};
  const std::vector<uint8_t> entries = StoredEntries(blocks);
  for (size_t offset = choice::kPmEntrySize; offset + choice::kPmEntrySize <= entries.size();
       offset += choice::kPmEntrySize) {
    if (entries[offset + 8] != area) continue;
    return Extent{platform::GetBe32(&entries[offset]), platform::GetBe32(&entries[offset + 4])};
  }
  return std::nullopt;
}

bool EntriesFit(const LbaImage& blocks, std::span<const uint8_t> entries) {
  if (entries.empty() || entries.size() % choice::kPmEntrySize != 0 ||
      entries.size() / choice::kPmEntrySize > choice::kPmMaxEntries) {
    return false;
  }
  if (platform::GetBe32(&entries[0]) != blocks.sectors() - 1 ||
      platform::GetBe32(&entries[4]) != 1 || entries[8] != 0) {
    return false;
  }
  for (size_t offset = choice::kPmEntrySize; offset < entries.size();
       offset += choice::kPmEntrySize) {
    const uint64_t start = platform::GetBe32(&entries[offset]);
    const uint64_t size = platform::GetBe32(&entries[offset + 4]);
    if (start + size > ReservedStart(blocks)) return false;
  }
  return true;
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
  if (sectors == 0 || command.data.size() != uint64_t{sectors} * choice::kLogicalBlockSize) {
    return RefuseField(choice::kFieldPmLength);
  }
  const std::optional<Extent> area = AreaOf(*command.blocks, block[choice::kFieldPmArea]);
  if (!area) return RefuseField(choice::kFieldPmArea);
  const uint8_t lba_bytes[4] = {block[4], block[5], block[6], block[7]};
  const uint64_t lba = platform::GetBe32(lba_bytes);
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
  uint64_t first = 0;
  uint32_t count = 0;
  if (std::optional<Answer> refused = CheckSectors(command, &first, &count)) return *refused;
  return command.blocks->Write(first, count, command.data.data())
             ? Good()
             : OsError(choice::kSimulatorFaultOsError);
}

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
  platform::PutBe32(&reply[0], command.blocks->sectors() - 1);
  platform::PutBe32(&reply[4], choice::kLogicalBlockSize);
  platform::PutBe32(&reply[8], choice::kPmReservedSectors);
  return GoodDataIn(reply, command.data);
}

Answer AnswerPmWriteEntries(CommandContext& command) {
  if (command.blocks == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (LengthField(command.block) != (command.data.size() & 0xFFFF)) {
    return RefuseField(choice::kFieldPmLength);
  }
  if (!EntriesFit(*command.blocks, command.data)) return RefuseParameterList();
  std::ofstream file(EntriesPath(*command.blocks), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(command.data.data()),
             static_cast<std::streamsize>(command.data.size()));
  file.flush();
  return file ? Good() : OsError(choice::kSimulatorFaultOsError);
}

}  // namespace sim
