/*
 * Answers the MPSV commands, which set parameters, erase, program and read the flash array, and
 * return a timing record. What must last between commands sits in an MpsvFirmware object reached
 * through the NandController. A parameter block has to be accepted first; until then the other
 * commands are refused. Erase takes its address from DecodeBlock, while program and read go
 * through DecodePage, which builds on it. A successful program fills the timing record that the
 * timing command later returns.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "answers.h"
#include "module_functions.h"
#include "nand_controller.h"
#include "nand_geometry.h"
#include "page_groups.h"
#include "platform/byte_order.h"
#include "vendor_functions.h"

// Module MPSV: the test firmware of the group page and overlap tests, on the flash array
// (device_choices.h, "Module MPSV").
namespace sim {

// What the test firmware keeps in the controller's memory.
struct MpsvFirmware {
  bool set_up = false;  // a parameter block was taken
  // Holds zeros until the first successful program; taking another parameter block does not clear
  // it.
  std::array<uint8_t, choice::kMpsvTimingRecordSize> timing{};
};

namespace {

constexpr size_t kFieldBlock = 5;
constexpr size_t kKilobyte = 1024;

// Creates the memory on first use, so set_up starts out false. The reference taken from the
// controller makes the new object stick there for later commands.
MpsvFirmware& MemoryOf(NandController& nand) {
  std::shared_ptr<MpsvFirmware>& memory = nand.mpsv_memory();
  if (!memory) memory = std::make_shared<MpsvFirmware>();
  return *memory;
}

bool ParameterBlockFits(std::span<const uint8_t> block, const FlashGeometry& flash) {
  // The reads below use fixed offsets, so the exact size has to be settled first.
  if (block.size() != choice::kMpsvParameterBlockSize) return false;
  if (!std::equal(choice::kMpsvFixedBytes.begin(), choice::kMpsvFixedBytes.end(),
                  block.begin() + choice::kMpsvFixedBytesOffset) ||
      platform::GetBe16(&block[choice::kMpsvCheckWordOffset]) != choice::kMpsvCheckWord) {
    return false;
  }
  // The block must describe this very flash. The word at offset 3 is the exception: it only has to
  // be non-zero.
  return block[1] == flash.chip_enables && block[2] == flash.channels &&
         platform::GetBe16(&block[3]) != 0 &&
         platform::GetBe16(&block[5]) == flash.pages_per_block &&
         platform::GetBe16(&block[7]) == RawPageSize(flash);
}

// The block a command names, its number wrapped at the chips' real block count; the refusal
// when the chip is not there or the firmware has no parameters yet.
std::optional<Answer> DecodeBlock(CommandContext& command, NandBlockAddress* address) {
  if (command.nand == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (!MemoryOf(*command.nand).set_up) return RefuseField(choice::kFieldMpsvNotSetUp);
  const FlashGeometry& flash = command.nand->flash();
  const uint8_t chip = command.block[choice::kFieldMpsvChip];
  // The low half of the chip byte is the channel and the high half the chip enable, so 0x21 means
  // channel 1, chip enable 2.
  const uint32_t channel = chip & 0x0F;
  const uint32_t chip_enable = chip >> 4;
  if (channel >= flash.channels || chip_enable >= flash.chip_enables) {
    return RefuseField(choice::kFieldMpsvChip);
  }
  // The number wraps instead of being refused: on chips with 1000 blocks, 1003 means block 3.
  const uint64_t blocks = BlocksPerChip(flash);
  *address = NandBlockAddress{channel, chip_enable,
                              static_cast<uint32_t>(command.block.Be16At(kFieldBlock) % blocks)};
  return std::nullopt;
}

// The page of a program or read, and its transfer of whole kilobytes of at least the page.
std::optional<Answer> DecodePage(CommandContext& command, NandPageAddress* page) {
  // Must run first: it fills in the block part of the address and refuses a missing chip, so
  // command.nand can be dereferenced below.
  if (std::optional<Answer> refused = DecodeBlock(command, &page->block)) return refused;
  const FlashGeometry& flash = command.nand->flash();
  page->page = command.block.Be16At(choice::kFieldMpsvPage);
  if (page->page >= flash.pages_per_block) return RefuseField(choice::kFieldMpsvPage);
  // The field counts kilobytes: 16 means 16384 bytes, which must equal the data buffer's size and
  // be no smaller than the page.
  const uint64_t bytes = uint64_t{command.block[choice::kFieldMpsvKilobytes]} * kKilobyte;
  if (bytes != command.data.size() || bytes < flash.page_size) {
    return RefuseField(choice::kFieldMpsvKilobytes);
  }
  return std::nullopt;
}

// Blocks below flat_program_blocks, and flash without a group page type, get the flat time.
// Otherwise the page's group picks the time, and groups past the end of the table share its last
// entry.
uint16_t ProgramMicroseconds(const NandConfig& nand, const NandPageAddress& page) {
  if (page.block.block < nand.flat_program_blocks || nand.group_page_type == 0) {
    return choice::kMpsvFlatProgramUs;
  }
  const uint32_t group = PageGroupOf(nand.group_page_type, page.page);
  return choice::kMpsvProgramUs[std::min<size_t>(group, choice::kMpsvProgramUs.size() - 1)];
}

// Holds large values at the top of the field: 70000 is stored as 65535, where a plain cast would
// give 4464.
void ClampedPutBe16(uint8_t* out, uint32_t value) {
  platform::PutBe16(out, static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)));
}

}  // namespace

// A refused block leaves set_up as it was, so parameters accepted earlier stay in force.
Answer AnswerMpsvParameters(CommandContext& command) {
  if (command.nand == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (command.block[choice::kFieldMpsvSubCode] != 0) return RefuseField(choice::kFieldMpsvSubCode);
  if (!ParameterBlockFits(command.data, command.nand->flash())) return RefuseParameterList();
  MemoryOf(*command.nand).set_up = true;
  return Good();
}

Answer AnswerMpsvErase(CommandContext& command) {
  NandBlockAddress block;
  if (std::optional<Answer> refused = DecodeBlock(command, &block)) return *refused;
  NandOutcome outcome = command.nand->array().EraseWipingMarks(block);
  // A storage fault is answered but not recorded as an operation; other outcomes, refusals
  // included, are recorded.
  if (outcome != NandOutcome::kStorageFault) command.nand->RecordOperation(outcome);
  return NandOutcomeAnswer(outcome);
}

Answer AnswerMpsvProgram(CommandContext& command) {
  NandPageAddress page;
  if (std::optional<Answer> refused = DecodePage(command, &page)) return *refused;
  NandController& nand = *command.nand;
  // Only the first page_size bytes are programmed, although the transfer may be longer; DecodePage
  // has made sure that many are there.
  const NandOutcome outcome =
      nand.array().Program(page, 0, command.data.first(nand.flash().page_size));
  if (outcome != NandOutcome::kStorageFault) nand.RecordOperation(outcome);
  if (outcome == NandOutcome::kRefused) nand.NoteRefusal(nand.array().fault());
  // Leaving here keeps the timing record of the last successful program.
  if (outcome != NandOutcome::kDone) return NandOutcomeAnswer(outcome);
  const NandTiming& timing = nand.array().config().timing;
  std::array<uint8_t, choice::kMpsvTimingRecordSize>& record = MemoryOf(nand).timing;
  record.fill(0);
  // Four big-endian words: reset, erase, program and read time, in microseconds. Only the program
  // time depends on the page just written.
  ClampedPutBe16(&record[0], choice::kMpsvResetUs);
  ClampedPutBe16(&record[2], timing.erase_us);
  ClampedPutBe16(&record[4], ProgramMicroseconds(nand.array().config(), page));
  ClampedPutBe16(&record[6], timing.read_us);
  return Good();
}

Answer AnswerMpsvRead(CommandContext& command) {
  NandPageAddress page;
  if (std::optional<Answer> refused = DecodePage(command, &page)) return *refused;
  NandController& nand = *command.nand;
  // Filled before the read, so that bytes past the raw page come back as 0xFF. With a raw page of
  // 18256 bytes and a 20 KB transfer, that is the last 2224 bytes.
  std::fill(command.data.begin(), command.data.end(), uint8_t{0xFF});
  // A transfer shorter than the raw page gets just the part that fits.
  const uint64_t raw = std::min<uint64_t>(RawPageSize(nand.flash()), command.data.size());
  std::vector<uint32_t> failed;
  const NandOutcome outcome = nand.array().Read(page, 0, false, command.data.first(raw), &failed);
  if (outcome == NandOutcome::kRefused) nand.NoteRefusal(nand.array().fault());
  return NandOutcomeAnswer(outcome);
}

Answer AnswerMpsvTiming(CommandContext& command) {
  if (command.nand == nullptr) return OsError(choice::kSimulatorFaultOsError);
  if (command.block[choice::kFieldMpsvSubCode] != vendor::mpsv::kTimingRecord) {
    return RefuseField(choice::kFieldMpsvSubCode);
  }
  MpsvFirmware& memory = MemoryOf(*command.nand);
  if (!memory.set_up) return RefuseField(choice::kFieldMpsvNotSetUp);
  return GoodDataIn(memory.timing, command.data);
}

}  // namespace sim
