/*
 * Answers the NAND commands of the execute firmware. A handler typically checks the fields of the
 * command block against the flash geometry, lets the controller translate the host's chip and
 * block numbers into array addresses, works on the array or on the controller's memory, and turns
 * the outcome into a SCSI answer. Commands affect one another through the controller: a mark write
 * leaves spare bytes for the next page write, an ECC read names the page that a later spare read
 * returns, and a flash parameter block or a viewer's map query changes how later commands number
 * chips.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "booted_capacity.h"
#include "die_routing.h"
#include "grown_defect_block.h"
#include "module_functions.h"
#include "nand_controller.h"
#include "nand_geometry.h"
#include "platform/byte_order.h"
#include "vendor_functions.h"
#include "viewer_records.h"

// Module NAND of the execute firmware: what each function answers is told in device_choices.h.
namespace sim {

namespace {

// Held in 64 bits so that sector counts multiplied by it cannot wrap in 32.
constexpr uint64_t kSector = choice::kNandSectorSize;

// The block's big-endian 16-bit field at `offset`.
// The drive has no array to work on: the simulator cannot do its part.
Answer NoArray() {
  return OsError(choice::kSimulatorFaultOsError);
}

Answer AnswerOf(NandOutcome outcome) {
  switch (outcome) {
    case NandOutcome::kDone:
      return Good();
    case NandOutcome::kEraseFailed:
      return SenseError(choice::kSenseKeyMediumError, choice::kAscEraseFailure, 0);
    case NandOutcome::kProgramFailed:
      return SenseError(choice::kSenseKeyMediumError, choice::kAscWriteError, 0);
    // A refused program shares sense key and code with a failed one; the qualifier alone tells the
    // two apart.
    case NandOutcome::kRefused:
      return SenseError(choice::kSenseKeyMediumError, choice::kAscWriteError,
                        choice::kAscqProgramRefused);
    case NandOutcome::kUncorrectable:
      return SenseError(choice::kSenseKeyMediumError, choice::kAscUnrecoveredRead, 0);
    // Leaves the switch for the OS error below, the same answer as for a missing array, so the
    // host does not see it as a medium error of the flash.
    case NandOutcome::kStorageFault:
      break;
  }
  return OsError(choice::kSimulatorFaultOsError);
}

// The read options of the record viewer and the information window return what
// device_choices.h says of them.
template <size_t N>
constexpr bool OptionsFollowTheRawBit(const choice::ViewerReadOption (&options)[N]) {
  for (const choice::ViewerReadOption& o : options) {
    if (((o.option & choice::kNandModeRaw) != 0) != o.raw) return false;
  }
  return true;
}
// An option table whose raw flag disagrees with the raw bit of its option stops the build.
// DecodePageCommand looks at that bit alone.
static_assert(OptionsFollowTheRawBit(choice::kViewerReadOptions));
static_assert(OptionsFollowTheRawBit(choice::kInfoReadOptions));

// The page and the raw bytes that a page read or write moves.
struct PageTransfer {
  NandPageAddress page;
  // Counted in bytes from the start of the raw page, so an offset of page_size or more lies in the
  // spare area.
  uint64_t offset = 0;
  // A raw transfer goes around the ECC: a raw read records no failed codewords and does not become
  // the page of a later spare read, and a raw write does not use the pending spare bytes.
  bool raw = false;
};

// Checks a page command's sector run (column and count) against the page and the transfer; the
// refusal when it does not fit, else its first sector.
std::optional<Answer> CheckSectorRun(const CommandContext& command, uint64_t* column_out) {
  const FlashGeometry& flash = command.nand->flash();
  const CommandBlock& block = command.block;
  const uint64_t sectors = block.Be16At(choice::kFieldNandLength);
  // The field counts sectors and must describe the transfer exactly. This also guarantees the
  // callers a transfer that is not empty and holds whole sectors.
  if (sectors == 0 || sectors * kSector != command.data.size()) {
    return RefuseField(choice::kFieldNandLength);
  }
  const uint64_t column = block[choice::kFieldNandColumn];
  // With 512-byte sectors, a page of 16384 + 1872 bytes rounds up to 36 sectors, so columns 0 to
  // 35 exist. At column 35 one sector fits, while two are refused with the length field named, not
  // the column.
  if (column >= SectorsPerPage(flash)) return RefuseField(choice::kFieldNandColumn);
  if (column + sectors > SectorsPerPage(flash)) return RefuseField(choice::kFieldNandLength);
  *column_out = column;
  return std::nullopt;
}

// Checks a page command's address and transfer against the array; the refusal when they do not
// fit it.
std::optional<Answer> DecodePageCommand(const CommandContext& command, PageTransfer* transfer) {
  const FlashGeometry& flash = command.nand->flash();
  const CommandBlock& block = command.block;
  // The address is resolved in two steps: the target byte gives a chip in the running firmware's
  // numbering, then the block number is looked up within that chip. Each step names its own field
  // when it refuses.
  const std::optional<NandBlockAddress> chip =
      command.nand->TargetChip(block[choice::kFieldNandTarget]);
  if (!chip) return RefuseField(choice::kFieldNandTarget);
  const std::optional<NandBlockAddress> array_block =
      command.nand->ArrayBlock(*chip, block.Be16At(choice::kFieldNandPageBlock));
  if (!array_block) return RefuseField(choice::kFieldNandPageBlock);
  const uint32_t page = block.Be16At(choice::kFieldNandPage);
  if (page >= flash.pages_per_block) return RefuseField(choice::kFieldNandPage);
  uint64_t column = 0;
  if (std::optional<Answer> refusal = CheckSectorRun(command, &column)) return *refusal;
  // Written after the last check, so a refused command leaves the transfer as the caller made it.
  transfer->page = NandPageAddress{*array_block, page};
  transfer->offset = column * kSector;
  transfer->raw = (block[choice::kFieldNandUnit] & choice::kNandModeRaw) != 0;
  return std::nullopt;
}

std::string TableName(uint8_t selector) {
  return "table-" + std::to_string(selector) + ".bin";
}

// The erase looks the table up under the name that AnswerNandTableUpload stores it by, so both
// must go on using TableName.
std::string LdbtTableName() {
  return TableName(choice::kNandTableSelectorLdbt);
}

// Whether an erase of every block under `ldbt` and its half leaves the array block `block` as
// it is (device_choices.h): a chip enable outside the half, or a block its slot marks out of use.
// The slots describe the host's chip enables (`units` to a chip enable of the array) in its block
// numbers.
bool LdbtLeaves(const FlashGeometry& flash, uint32_t units, const std::vector<uint8_t>& ldbt,
                uint32_t half, const NandBlockAddress& array_block) {
  // Without an uploaded table nothing is held back and every block is erased.
  if (ldbt.empty()) return false;
  const NandBlockAddress block = UnitBlockOf(flash, units, array_block);
  // Numbers the host's chip enables through all channels: with 4 chip enables, 2 units and channel
  // 1, chip enable 3 becomes 1 * 4 * 2 + 3 = 11.
  const uint64_t chip_enable =
      uint64_t{block.channel} * flash.chip_enables * units + block.chip_enable;
  // The division drops a last slot that is not complete, so its chip enable counts as outside the
  // table.
  const uint64_t slots = ldbt.size() / choice::kNandLdbtSlotBytes;
  // The table covers the chip enables from `half` on, one slot each. Those before it or after its
  // last slot keep their blocks.
  if (chip_enable < half || chip_enable >= half + slots) return true;
  // A slot has no bit for such a block, so the table cannot hold it back and it is erased.
  if (block.block >= choice::kNandLdbtSlotBytes * 8) return false;
  // Chip enable 11 with half 8 uses slot 3, and block 19 is bit 3 of that slot's byte 2. A set bit
  // keeps the block.
  const uint64_t at = (chip_enable - half) * choice::kNandLdbtSlotBytes + block.block / 8;
  return (ldbt[at] >> (block.block % 8) & 1) != 0;
}

Answer UploadTable(CommandContext& command, const std::string& name) {
  if (command.nand == nullptr) return NoArray();
  // Here the field counts sectors of the table. Zero sectors with no data also pass, and an empty
  // table is then handed to StoreTable.
  const uint64_t units = command.block.Be16At(choice::kFieldNandLength);
  if (units * kSector != command.data.size()) return RefuseField(choice::kFieldNandLength);
  std::string reason;
  if (!command.nand->StoreTable(name, command.data, &reason)) return NoArray();
  return Good();
}

// The register table piece a read or write names, or the refusal.
std::optional<Answer> CheckRegisterPiece(const CommandContext& command) {
  const FlashGeometry& flash = command.nand->flash();
  if (!command.nand->TargetChip(command.block[choice::kFieldNandTarget])) {
    return RefuseField(choice::kFieldNandTarget);
  }
  // The high nibble is the die: 0x10 names die 1 and is refused for a flash of one die. The
  // closing bit belongs to commands without data and has no piece to name.
  const uint8_t unit = command.block[choice::kFieldNandUnit];
  if ((unit & choice::kNandRegisterTableClose) != 0 ||
      static_cast<uint32_t>(unit >> 4) >= flash.dies) {
    return RefuseField(choice::kFieldNandUnit);
  }
  // The register write copies the data into an array of this fixed size, so a longer transfer
  // would run past its end.
  if (command.data.size() > choice::kNandRegisterPieceSize) {
    return RefuseField(choice::kFieldNandLength);
  }
  return std::nullopt;
}

// Both bytes must lie inside the record. The callers compare the record's length before they read
// any field.
uint16_t Be16Of(std::span<const uint8_t> record, size_t offset) {
  return platform::GetBe16(&record[offset]);
}

// Pages per block as the host may state them for this array: the array's own count, 258 for a
// TLC part of 256 pages counted with its two extra pages, 256 for a 516-page part.
bool PagesPerBlockFit(uint32_t stated, const FlashGeometry& flash) {
  return stated == flash.pages_per_block ||
         (stated == choice::kNandTlcStatedPages && flash.pages_per_block == 256) ||
         (stated == 256 && flash.pages_per_block == 516);
}

// One plane is accepted for any flash; otherwise the count must be the flash's own. A 4-plane
// flash takes 1 and 4 but not 2.
bool PlanesFit(uint32_t stated, const FlashGeometry& flash) {
  return stated == 1 || stated == flash.planes;
}

// The first field of a parameter record that does not fit the flash, named with both values
// ("states 128 blocks of a die, the flash has 1024"); empty when every field fits.
class RecordCheck {
 public:
  explicit RecordCheck(std::string record) : record_(std::move(record)) {}
  void Field(const char* what, uint32_t stated, uint32_t has, bool fits) {
    // Once a problem is set later calls do nothing, so the order of the calls decides which
    // mismatch the host is told.
    if (fits || !problem_.empty()) return;
    problem_ = record_ + " states " + std::to_string(stated) + " " + what + ", the flash has " +
               std::to_string(has);
  }
  void Field(const char* what, uint32_t stated, uint32_t has) {
    Field(what, stated, has, stated == has);
  }
  void Fail(const std::string& why) {
    if (problem_.empty()) problem_ = record_ + " " + why;
  }
  const std::string& problem() const { return problem_; }

 private:
  std::string record_;
  std::string problem_;
};

// The controller parameter descriptor of sub-code 0 (device_choices.h): its banks are the
// chip enables times the interleave factor the flash parameter block set (`units`).
std::string ControllerDescriptorMismatch(std::span<const uint8_t> record,
                                         const FlashGeometry& flash, uint32_t units) {
  using namespace vendor::nand;
  RecordCheck check("the controller parameter descriptor (sub-code 0)");
  // The length comes first because the other tests index into the record. The return below is
  // needed for the same reason: the fields that follow may not exist in a shorter record.
  if (record.size() != kControllerDescriptorLength || record[0] != kControllerDescriptorLength ||
      record[1] != kControllerDescriptorType) {
    check.Fail("is not one: " + std::to_string(record.size()) + " bytes, not 18 starting 18, 1");
    return check.problem();
  }
  // One byte holds two counts, channels in the low nibble and banks in the high one: 0x84 states 4
  // channels of 8 banks, which fits 4 chip enables at 2 units each.
  const uint8_t lanes = record[kControllerChannelsBanks];
  // A page size code of 64 states 64 * 256 = 16384 bytes.
  check.Field("bytes a page (page size code x 256)",
              uint32_t{record[kControllerPageSizeCode]} * choice::kNandPageSizeCodeUnit,
              flash.page_size);
  check.Field("channels", lanes & 0x0F, flash.channels);
  check.Field("banks a channel", lanes >> 4, flash.chip_enables * units);
  check.Field("planes", record[kControllerPlanes], flash.planes,
              PlanesFit(record[kControllerPlanes], flash));
  check.Field("pages a block", Be16Of(record, kControllerPagesPerBlock), flash.pages_per_block,
              PagesPerBlockFit(Be16Of(record, kControllerPagesPerBlock), flash));
  check.Field("spare bytes a page", Be16Of(record, kControllerSpareSize), flash.spare_size);
  return check.problem();
}

// The NAND parameter block of sub-code 5.
std::string ParameterBlockMismatch(std::span<const uint8_t> record) {
  using namespace vendor::nand;
  RecordCheck check("the NAND parameter block (sub-code 5)");
  // The chain runs from length to head to content, so the later branches read only bytes that are
  // known to exist.
  if (record.size() != kParameterBlockShort && record.size() != kParameterBlockWide) {
    check.Fail("of " + std::to_string(record.size()) + " bytes: it is 30 or 32");
  } else if (record[0] != 0 || record[1] != record.size()) {
    check.Fail("does not start 0, " + std::to_string(record.size()));
  } else if (record[kParameterBlockCode] == 0 ||
             record[kParameterBlockCode] > choice::kMaxNandEccBits) {
    check.Fail("states ECC strength " + std::to_string(record[kParameterBlockCode]) +
               ", not 1 to " + std::to_string(choice::kMaxNandEccBits));
  }
  return check.problem();
}

// The flash parameter block of sub-code 6.
std::string FlashParameterBlockMismatch(std::span<const uint8_t> record,
                                        const FlashGeometry& flash) {
  using namespace vendor::nand;
  RecordCheck check("the flash parameter block (sub-code 6)");
  // Returns at once on a wrong length or head, since every field read below relies on the full
  // record.
  if (record.size() != kFlashBlockLength || record[0] != kFlashBlockType ||
      record[1] != kFlashBlockLength) {
    check.Fail("is not one: " + std::to_string(record.size()) + " bytes, not 166 starting 4, 166");
    return check.problem();
  }
  // A block before any run states no geometry: the controller keeps what it found itself.
  if (record[kFlashChannels] == 0 && record[kFlashBanks] == 0 && record[kFlashDies] == 0 &&
      Be16Of(record, kFlashPageSize) == 0) {
    return {};
  }
  check.Field("channels", record[kFlashChannels], flash.channels);
  const uint32_t units = record[kFlashInterleaveFactor];
  // The factor must divide the dies of this flash in a way UnitsFit accepts, because the bank
  // count and the size of a unit below are both worked out from it.
  if (!UnitsFit(flash, units)) {
    check.Fail("states the interleave factor " + std::to_string(units) + ": the " +
               std::to_string(flash.dies) + " dies of a chip enable make no such number of banks");
  }
  check.Field("banks a channel", record[kFlashBanks], flash.chip_enables * units);
  check.Field("dies", record[kFlashDies], flash.dies);
  check.Field("planes", record[kFlashPlanes], flash.planes, PlanesFit(record[kFlashPlanes], flash));
  check.Field("blocks a die", Be16Of(record, kFlashBlocksPerDie), flash.blocks);
  check.Field("pages a block", Be16Of(record, kFlashPagesPerBlock), flash.pages_per_block,
              PagesPerBlockFit(Be16Of(record, kFlashPagesPerBlock), flash));
  check.Field("bytes a page", Be16Of(record, kFlashPageSize), flash.page_size);
  check.Field("spare bytes a page", Be16Of(record, kFlashSpareSize), flash.spare_size);
  // The loop below takes its bounds from the bank count and the factor, so it runs only after both
  // have been found to fit.
  if (!check.problem().empty()) return check.problem();
  // Each bank numbers the blocks of its dies one stride apart; a unit is the bank or a zone of it.
  const uint32_t banks = std::min<uint32_t>(flash.channels * record[kFlashBanks], kFlashUnitCount);
  for (uint32_t unit = 0; unit < banks; ++unit) {
    const uint32_t stated = Be16Of(record, kFlashUnitBlocks + 2 * unit);
    // A range and not one value: a unit may state fewer blocks than the bank has, but neither none
    // nor more.
    check.Field("blocks a unit", stated, UnitBlocks(flash, units),
                stated >= 1 && stated <= UnitBlocks(flash, units));
  }
  return check.problem();
}

}  // namespace

Answer NandOutcomeAnswer(NandOutcome outcome) {
  return AnswerOf(outcome);
}

Answer AnswerNandErase(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  NandController& nand = *command.nand;
  const uint8_t selector = command.block[choice::kFieldNandSubCode];
  NandOutcome outcome;
  // The one-block bit is tested before the list of full-erase selectors, so a selector with this
  // bit erases a single block whatever its other bits are.
  if ((selector & choice::kNandEraseOneBlock) != 0) {
    const std::optional<NandBlockAddress> chip =
        nand.TargetChip(command.block[choice::kFieldNandTarget]);
    if (!chip) return RefuseField(choice::kFieldNandTarget);
    const std::optional<NandBlockAddress> array_block =
        nand.ArrayBlock(*chip, command.block.Be16At(choice::kFieldNandEraseBlock));
    if (!array_block) return RefuseField(choice::kFieldNandEraseBlock);
    outcome = nand.array().Erase(*array_block);
  } else if (std::find(std::begin(choice::kNandEraseAllSelectors),
                       std::end(choice::kNandEraseAllSelectors),
                       selector) != std::end(choice::kNandEraseAllSelectors)) {
    uint64_t blocks = 0;
    // The full erase ignores the uploaded LDBT. The other selectors of the list load it, and
    // LdbtLeaves then decides block by block.
    const std::vector<uint8_t> ldbt = selector == vendor::nand::kEraseFull
                                          ? std::vector<uint8_t>{}
                                          : nand.LoadTable(LdbtTableName());
    const uint32_t half = command.block[choice::kNandEraseLdbtHalf];
    // The callback answers true for a block that must stay as it is.
    outcome = nand.array().EraseAll(&blocks, [&](const NandBlockAddress& block) {
      return LdbtLeaves(nand.flash(), nand.units(), ldbt, half, block);
    });
    if (outcome == NandOutcome::kDone) {
      // A full erase makes the following status polls answer busy, and only when it succeeded. The
      // count is clamped because the controller takes 32 bits.
      nand.StartLongOperation(static_cast<uint32_t>(std::min<uint64_t>(blocks, UINT32_MAX)));
    }
  } else {
    return RefuseField(choice::kFieldNandSubCode);
  }
  // A failed erase is recorded as the last operation too; a storage fault leaves the earlier
  // status in place.
  if (outcome != NandOutcome::kStorageFault) nand.RecordOperation(outcome);
  return AnswerOf(outcome);
}

Answer AnswerNandSetup(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const uint8_t sub_code = command.block[choice::kFieldNandSubCode];
  // Matches every sub-code in which all of these bits are set, so the remaining bits do not
  // matter. This form carries its values in the command block and takes no data.
  if ((sub_code & vendor::nand::kConfigRegisterSelect) == vendor::nand::kConfigRegisterSelect) {
    if (!command.data.empty()) return RefuseField(choice::kFieldNandLength);
    if (!command.nand->SetScramble(command.block[choice::kNandScrambleMode],
                                   command.block.Be16At(choice::kNandScrambleSeed))) {
      return NoArray();
    }
    return Good();
  }
  if (sub_code != vendor::nand::kConfigParameters &&
      sub_code != vendor::nand::kConfigParameterBlock &&
      sub_code != vendor::nand::kConfigChipSetup) {
    return RefuseField(choice::kFieldNandSubCode);
  }
  // An empty transfer has no direction to compare, so it passes here and is judged as an empty
  // record below.
  if (!command.data.empty() && command.direction != platform::DataDirection::kOut) {
    return OsError(choice::kWrongDirectionOsError);
  }
  // Here the field counts bytes, unlike the page commands and table uploads, where it counts
  // sectors.
  if (command.block.Be16At(choice::kFieldNandLength) != command.data.size()) {
    return RefuseField(choice::kFieldNandLength);
  }
  const FlashGeometry& flash = command.nand->flash();
  const std::span<const uint8_t> record = command.data;
  // The record viewer's records change nothing the controller keeps; its organisation states the
  // chips as its firmware numbers them.
  if ((sub_code == vendor::nand::kConfigParameters &&
       IsViewerOrganisation(record, command.nand->AddressedFlash())) ||
      (sub_code == vendor::nand::kConfigChipSetup && IsViewerProjectRecord(record))) {
    return Good();
  }
  std::string mismatch;
  switch (sub_code) {
    case vendor::nand::kConfigParameters:
      mismatch = ControllerDescriptorMismatch(record, flash, command.nand->units());
      break;
    case vendor::nand::kConfigParameterBlock:
      mismatch = ParameterBlockMismatch(record);
      break;
    default:
      mismatch = FlashParameterBlockMismatch(record, flash);
      break;
  }
  // A record that does not fit is refused before anything is stored, so the files and the units of
  // the last good record stay in force.
  if (!mismatch.empty()) return RefuseParameterList(std::move(mismatch));
  std::string reason;
  // Each sub-code has one file, such as config-5.bin for the NAND parameter block, and a new
  // record takes the place of the old one.
  if (!command.nand->StoreTable("config-" + std::to_string(sub_code) + ".bin", record, &reason)) {
    return NoArray();
  }
  // A flash parameter block that states the geometry sets the banks the host addresses; the
  // drive keeps them for the firmware it boots.
  if (sub_code == vendor::nand::kConfigChipSetup && record[vendor::nand::kFlashChannels] != 0) {
    const uint32_t units = record[vendor::nand::kFlashInterleaveFactor];
    if (!command.nand->SetUnits(units)) return NoArray();
  }
  // The capacity of the disk the drive presents once booted from its system block.
  if (sub_code == vendor::nand::kConfigParameterBlock && boot::EccBlockCapacity(record) &&
      !command.nand->StoreTable(std::string(choice::kBootEccBlockFileName), record, &reason)) {
    return NoArray();
  }
  return Good();
}

Answer AnswerNandStatus(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  std::array<uint8_t, choice::kNandStatusSize> status{};
  // Not a plain read: a poll during a long operation counts down its busy time, so asking for the
  // status is what brings the operation to its end.
  command.nand->FillStatus(status);
  return GoodDataIn(status, command.data);
}

// The spare buffer (the table builder's page writes and their read-back): a page write whose
// mode byte is exactly 2 is also the spare of the next page write through the ECC, which puts
// it into the spare area of its page (its first sector; not when the write itself reaches into
// the spare area); a raw page write drops it. A page read whose mode byte, the TLC bit 0x40 left
// aside, is exactly 2 reads one sector at block 0, page 0, column 0, like the mark write, and
// returns the first sector of the spare area of the last page read through the ECC (0xFF when
// there was none). The spare area is the page's own: it is erased with the block.
constexpr uint8_t kNandModeSpare = choice::kNandModeMark;
// Put aside for reads alone. At block 0, page 0 a read with mode 0x42 is a spare read just as with
// mode 2, while a write with 0x42 is an ordinary page write and not a mark.
constexpr uint8_t kNandModeTlcBit = 0x40;

// The fields of a spare read, checked like the mark write's; nullopt when they are sound.
std::optional<Answer> CheckSpareSector(const CommandContext& command) {
  const CommandBlock& block = command.block;
  if (!command.nand->TargetChip(block[choice::kFieldNandTarget])) {
    return RefuseField(choice::kFieldNandTarget);
  }
  // AnswerNandPageRead sends only reads of block 0, page 0 here, so the test matters to a caller
  // that comes another way. A wrong page is reported under the block field too.
  if (block.Be16At(choice::kFieldNandPageBlock) != 0 || block.Be16At(choice::kFieldNandPage) != 0) {
    return RefuseField(choice::kFieldNandPageBlock);
  }
  if (block[choice::kFieldNandColumn] != 0) return RefuseField(choice::kFieldNandColumn);
  if (block.Be16At(choice::kFieldNandLength) != 1 || command.data.size() != kSector) {
    return RefuseField(choice::kFieldNandLength);
  }
  return std::nullopt;
}

// Needs command.nand to be set; AnswerNandPageRead has checked it before it calls.
Answer AnswerNandSpareRead(CommandContext& command) {
  if (std::optional<Answer> refusal = CheckSpareSector(command)) return *refusal;
  // What the host receives when no page has been read through the ECC since power-on.
  std::vector<uint8_t> bytes(kSector, 0xFF);
  NandController& nand = *command.nand;
  if (nand.last_ecc_read()) {
    std::vector<uint32_t> failed;
    // The spare area starts at page_size in the raw page, and one sector is read from there. The
    // result is not recorded in the read status, and the remembered page stays, so the same spare
    // can be read again.
    const NandOutcome outcome =
        nand.array().Read(*nand.last_ecc_read(), nand.flash().page_size, false, bytes, &failed);
    if (outcome != NandOutcome::kDone) return AnswerOf(outcome);
  }
  std::copy(bytes.begin(), bytes.end(), command.data.begin());
  return Good();
}

bool AddressesGrownDefectBlock(const CommandContext& command) {
  const uint8_t mode = command.block[choice::kFieldNandUnit];
  // The whole mode byte must equal one of the listed options, and the block is compared as the
  // host numbers it, before ArrayBlock would translate it.
  return std::find(std::begin(choice::kGrownListOptions), std::end(choice::kGrownListOptions),
                   mode) != std::end(choice::kGrownListOptions) &&
         command.block.Be16At(choice::kFieldNandPageBlock) ==
             GrownDefectBlock(command.nand->flash());
}

// A read of the grown-defect block (device_choices.h), checked like any page read.
Answer AnswerGrownDefectRead(CommandContext& command) {
  const FlashGeometry& flash = command.nand->flash();
  const CommandBlock& block = command.block;
  if (!command.nand->TargetChip(block[choice::kFieldNandTarget])) {
    return RefuseField(choice::kFieldNandTarget);
  }
  // The page is built from geometry and configuration and not read from the array, so neither the
  // read status nor the remembered ECC page changes.
  std::optional<std::vector<uint8_t>> page =
      GrownDefectPage(flash, command.config.nand, block.Be16At(choice::kFieldNandPage));
  if (!page) return RefuseField(choice::kFieldNandPage);
  uint64_t column = 0;
  if (std::optional<Answer> refusal = CheckSectorRun(command, &column)) return *refusal;
  // Padded to the whole sectors of a raw page, the same limit CheckSectorRun applies, so each run
  // it accepts lies within the buffer.
  page->resize(SectorsPerPage(flash) * kSector, 0xFF);
  std::copy_n(page->begin() + static_cast<std::ptrdiff_t>(column * kSector), command.data.size(),
              command.data.begin());
  return Good();
}

Answer AnswerNandPageRead(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // The special reads are picked out first, the grown-defect block and then the spare buffer,
  // because both use the same function as an ordinary page read and differ only in mode and
  // address.
  if (AddressesGrownDefectBlock(command)) return AnswerGrownDefectRead(command);
  const uint8_t mode = command.block[choice::kFieldNandUnit];
  const bool first_page = command.block.Be16At(choice::kFieldNandPageBlock) == 0 &&
                          command.block.Be16At(choice::kFieldNandPage) == 0;
  if ((mode & ~kNandModeTlcBit) == kNandModeSpare && first_page) {
    return AnswerNandSpareRead(command);
  }
  PageTransfer transfer;
  if (std::optional<Answer> refusal = DecodePageCommand(command, &transfer)) return *refusal;
  // The array reads into a buffer of its own, so a failed read leaves the host's data as it was.
  std::vector<uint8_t> bytes(command.data.size());
  std::vector<uint32_t> failed;
  const NandOutcome outcome =
      command.nand->array().Read(transfer.page, transfer.offset, transfer.raw, bytes, &failed);
  // Recorded for uncorrectable reads and for good ones, whose list of failed codewords is empty.
  // Raw reads involve no ECC and leave the last result standing.
  if (!transfer.raw && outcome != NandOutcome::kStorageFault) command.nand->RecordRead(failed);
  if (outcome != NandOutcome::kDone) return AnswerOf(outcome);
  // Set after a good read only, so a spare read after an uncorrectable page still returns the
  // spare of the last page that could be read.
  if (!transfer.raw) command.nand->last_ecc_read() = transfer.page;
  std::copy(bytes.begin(), bytes.end(), command.data.begin());
  return Good();
}

// The IDBT mark (device_choices.h): one sector at block 0, page 0, kept beside the array.
Answer AnswerNandMarkWrite(CommandContext& command) {
  const CommandBlock& block = command.block;
  const uint8_t target = block[choice::kFieldNandTarget];
  if (!command.nand->TargetChip(target)) return RefuseField(choice::kFieldNandTarget);
  if (block.Be16At(choice::kFieldNandPageBlock) != 0 || block.Be16At(choice::kFieldNandPage) != 0) {
    return RefuseField(choice::kFieldNandPageBlock);
  }
  if (block[choice::kFieldNandColumn] != 0) return RefuseField(choice::kFieldNandColumn);
  // Exactly one sector, because the same bytes later become the spare data of one page.
  if (block.Be16At(choice::kFieldNandLength) != 1 || command.data.size() != kSector) {
    return RefuseField(choice::kFieldNandLength);
  }
  std::string reason;
  // The file name is made of the two nibbles of the target byte: target 0x21 gives mark-c1-e2.bin.
  if (!command.nand->StoreTable(
          "mark-c" + std::to_string(target & 0x0F) + "-e" + std::to_string(target >> 4) + ".bin",
          command.data, &reason)) {
    return NoArray();
  }
  // Set after the file has been written, so a mark that could not be kept does not end up in a
  // page's spare area. The array itself is not programmed here.
  command.nand->pending_spare() = std::vector<uint8_t>(command.data.begin(), command.data.end());
  return Good();
}

Answer AnswerNandPageWrite(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  if (command.block[choice::kFieldNandUnit] == choice::kNandModeMark) {
    return AnswerNandMarkWrite(command);
  }
  PageTransfer transfer;
  // A write refused here has not yet taken the pending spare, so the next accepted write still
  // gets it.
  if (std::optional<Answer> refusal = DecodePageCommand(command, &transfer)) return *refusal;
  NandController& nand = *command.nand;
  // Taken before the outcome is known: the spare bytes belong to this write and are used up even
  // if it is raw, fails or covers the spare area itself.
  std::optional<std::vector<uint8_t>> spare = std::move(nand.pending_spare());
  // Moving out of an optional leaves it holding a value, so without the reset the next write would
  // find an emptied spare.
  nand.pending_spare().reset();
  NandOutcome outcome = nand.array().Program(transfer.page, transfer.offset, command.data);
  const uint64_t page_size = nand.flash().page_size;
  // The spare follows only a finished ECC write that ends within the page: with 16384-byte pages,
  // 8192 bytes at offset 8192 end exactly at the limit, and one more sector would reach into the
  // spare area.
  if (outcome == NandOutcome::kDone && spare && !transfer.raw &&
      transfer.offset + command.data.size() <= page_size) {
    // Replaces the first outcome, so a spare program that fails or is refused decides the status
    // and the answer for the whole write.
    outcome = nand.array().Program(transfer.page, page_size, *spare);
  }
  if (outcome == NandOutcome::kStorageFault) return AnswerOf(outcome);
  nand.RecordOperation(outcome);
  if (outcome == NandOutcome::kRefused) {
    // The array's own explanation goes to the trace, while the host sees just the sense data. If
    // the count of refusals cannot be kept, the answer is the simulator fault instead.
    nand.NoteRefusal(nand.array().fault());
    if (!nand.CountRefusedProgram()) return NoArray();
  }
  return AnswerOf(outcome);
}

Answer AnswerNandConfigurationRead(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  return GoodDataIn(command.nand->AttributeTable(), command.data);
}

Answer AnswerNandFeatureWrite(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const uint8_t target = command.block[choice::kFieldNandTarget];
  if (!command.nand->TargetChip(target)) return RefuseField(choice::kFieldNandTarget);
  // Guards the access to data[0] below. Only the first byte is used and further ones are ignored.
  if (command.data.empty()) return RefuseField(choice::kFieldNandLength);
  // The register is kept under the target byte as sent, so a feature read finds it again with the
  // same byte.
  command.nand->SetRegister(target, command.block[choice::kNandFeatureAddress], command.data[0]);
  return Good();
}

// The drive's one-time-programmable read-retry image, with the damage drive.ini asks for.
std::vector<uint8_t> OtpImage(const NandConfig& nand) {
  constexpr uint32_t cells = choice::kOtpSets * choice::kOtpRegisters;
  std::vector<uint8_t> image(choice::kOtpImageSize, 0);
  image[0] = static_cast<uint8_t>(choice::kOtpSets);
  image[1] = static_cast<uint8_t>(choice::kOtpRegisters);
  for (uint32_t copy = 0; copy < choice::kOtpCopies; ++copy) {
    // Each copy holds all the values and then all their inverses, after a head of two bytes. With
    // 64 cells, copy 0 starts at byte 2 and copy 1 at 2 + 2 * 64 = 130.
    const size_t at = 2 + size_t{copy} * 2 * cells;
    for (uint32_t cell = 0; cell < cells; ++cell) {
      image[at + cell] = choice::OtpValue(cell);
      // The inverse lets a reader check each value: 0x35 is stored with 0xCA.
      image[at + cells + cell] = static_cast<uint8_t>(~choice::OtpValue(cell));
    }
  }
  // An offset into the whole image, where 0 means no damage. One flipped bit in a cell is enough
  // to make the value and its inverse of that copy disagree.
  if (nand.otp_damaged_byte != 0) image[nand.otp_damaged_byte] ^= 0x01;
  return image;
}

// The same values as mode 21's flash lays them out, with the same damage.
std::vector<uint8_t> OtpWideImage(const NandConfig& nand) {
  constexpr uint32_t cells = choice::kOtpWideCells;
  std::vector<uint8_t> image(choice::kOtpWideImageSize, 0);
  image[0] = static_cast<uint8_t>(choice::kOtpWideSets);
  image[1] = static_cast<uint8_t>(choice::kOtpWideRegisters);
  for (uint32_t copy = 0; copy < choice::kOtpCopies; ++copy) {
    const size_t at = choice::kOtpWideHeadSize + size_t{copy} * 2 * cells;
    for (uint32_t cell = 0; cell < cells; ++cell) {
      image[at + cell] = choice::OtpValue(cell);
      image[at + cells + cell] = static_cast<uint8_t>(~choice::OtpValue(cell));
    }
  }
  if (nand.otp_damaged_byte != 0) {
    // The setting counts from the start of the narrow image, so its two head bytes are taken off
    // and the rest is folded into the values of the first copy: byte 2 is cell 0 and byte 7 is
    // cell 5.
    image[choice::kOtpWideHeadSize + (nand.otp_damaged_byte - 2) % cells] ^= 0x01;
  }
  return image;
}

// A feature read carrying one of the parameter sets of the read-retry image read.
Answer AnswerOtpRead(CommandContext& command) {
  const CommandBlock& block = command.block;
  // A read is recognised only if every parameter byte from the feature address on and the count
  // byte match the same entry of the list.
  const auto read = std::find_if(choice::kOtpReads.begin(), choice::kOtpReads.end(),
                                 [&](const choice::OtpRead& r) {
                                   for (size_t i = 0; i < r.parameters.size(); ++i) {
                                     if (block[choice::kNandFeatureAddress + i] != r.parameters[i])
                                       return false;
                                   }
                                   return block[choice::kOtpCountByte] == r.count;
                                 });
  if (read == choice::kOtpReads.end()) return RefuseField(choice::kNandFeatureAddress);
  // Besides the size of the matched entry, the full narrow image may be asked for with any of the
  // parameter sets.
  if (command.data.size() != read->size && command.data.size() != choice::kOtpImageSize) {
    return RefuseField(choice::kFieldNandLength);
  }
  const NandConfig& nand = command.nand->array().config();
  // The size of the transfer selects the layout, not the entry that matched.
  const std::vector<uint8_t> image =
      command.data.size() == choice::kOtpWideImageSize ? OtpWideImage(nand) : OtpImage(nand);
  return GoodDataIn(std::span<const uint8_t>(image.data(), command.data.size()), command.data);
}

Answer AnswerNandFeatureRead(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const uint8_t target = command.block[choice::kFieldNandTarget];
  if (!command.nand->TargetChip(target)) return RefuseField(choice::kFieldNandTarget);
  const CommandBlock& block = command.block;
  // A plain register read has zeros in all the bytes after the address, up to the count byte. One
  // byte that is not zero makes the command an OTP read.
  for (size_t at = choice::kNandFeatureAddress + 1; at <= choice::kOtpCountByte; ++at) {
    if (block[at] != 0) return AnswerOtpRead(command);
  }
  const std::array<uint8_t, 1> value = {
      command.nand->Register(target, command.block[choice::kNandFeatureAddress])};
  return GoodDataIn(value, command.data);
}

Answer AnswerNandRegisterWrite(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // A command without data has no piece, so only its target is checked and the unit byte is not
  // looked at.
  if (command.data.empty()) {
    // Opens the table (byte 11 0) or closes a write (0x80): nothing to keep.
    if (!command.nand->TargetChip(command.block[choice::kFieldNandTarget])) {
      return RefuseField(choice::kFieldNandTarget);
    }
    return Good();
  }
  if (std::optional<Answer> refusal = CheckRegisterPiece(command)) return *refusal;
  // A reference into the controller's memory, so the copy below changes the piece that a later
  // read returns.
  auto& piece = command.nand->Piece(command.block[choice::kFieldNandTarget],
                                    command.block[choice::kFieldNandUnit]);
  // Data shorter than a piece replaces its beginning and leaves the remaining bytes as they were.
  std::copy(command.data.begin(), command.data.end(), piece.begin());
  return Good();
}

Answer AnswerNandRegisterRead(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // The same check as for a write, so whatever can be written can be read back with the same
  // target and unit.
  if (std::optional<Answer> refusal = CheckRegisterPiece(command)) return *refusal;
  return GoodDataIn(command.nand->Piece(command.block[choice::kFieldNandTarget],
                                        command.block[choice::kFieldNandUnit]),
                    command.data);
}

Answer AnswerNandMapQuery(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  const FlashGeometry& flash = command.nand->flash();
  // One value of the length field is not a length but marks the viewer, which gets its own ID
  // length, its own mark for a present chip and its model's record order.
  const bool viewer = command.block[choice::kFieldNandIdLength] == choice::kNandViewerIdOption;
  const uint32_t id_length =
      viewer ? choice::kNandViewerIdLength : command.block[choice::kFieldNandIdLength];
  const uint8_t present = viewer ? choice::kNandViewerChipPresent : 1;
  if (id_length == 0 || id_length > choice::kNandMaxIdLength) {
    return RefuseField(choice::kFieldNandIdLength);
  }
  // The table has one of two fixed sizes, and chip enables without a part stay 0 in it. A flash
  // with more chip enables than the larger size is listed up to that limit.
  const uint32_t slots = flash.chip_enables <= choice::kNandMapChipEnableSlots
                             ? choice::kNandMapChipEnableSlots
                             : choice::kNandMapMaxChipEnableSlots;
  const uint32_t chip_enables = std::min(flash.chip_enables, slots);
  // The viewer's firmware lays the records in its model's order and numbers the chips by it.
  const choice::ViewerChipOrder order = viewer ? choice::ViewerChipOrderOf(command.config.model)
                                               : choice::ViewerChipOrder::kChipsInOrder;
  // The records of one chip enable are a stride apart. In the paired order the stride can exceed
  // the channel count, and the records of the absent channels stay 0.
  const uint32_t stride = order == choice::ViewerChipOrder::kChannelPairs
                              ? std::max(flash.channels, choice::kViewerPairedChannels)
                              : flash.channels;
  // The viewer's query changes state: from here on the target bytes of later commands are read in
  // this numbering. Any other query leaves the numbering as it is.
  if (viewer) command.nand->SetChipsInOrder(order == choice::ViewerChipOrder::kChipsInOrder);
  // Three head bytes, one byte a slot, then the IDs: 2 channels, 8 slots and 6-byte IDs make 3 + 8
  // + 2 * 8 * 6 = 107 bytes. A larger transfer is accepted.
  const uint64_t size = 3 + uint64_t{slots} + uint64_t{stride} * slots * id_length;
  if (command.data.size() < size) return RefuseField(choice::kFieldNandLength);
  std::vector<uint8_t> table(size, 0);
  table[0] = static_cast<uint8_t>(flash.channels);
  table[1] = static_cast<uint8_t>(slots);
  table[2] = static_cast<uint8_t>(id_length);
  // A drive without flash lists no chip; the last chip enable of a drive with two parts answers
  // the second part's ID. IDs shorter than the length asked for end in zeros.
  for (uint32_t e = 0; e < chip_enables && !flash.chip_id.empty(); ++e) {
    table[3 + e] = present;
    const std::vector<uint8_t>& id = (e + 1 == chip_enables && !flash.second_chip_id.empty())
                                         ? flash.second_chip_id
                                         : flash.chip_id;
    const size_t copied = std::min<size_t>(id.size(), id_length);
    for (uint32_t c = 0; c < flash.channels; ++c) {
      // With the same numbers, chip enable 1 on channel 1 goes to 3 + 8 + (1 * 2 + 1) * 6 = 29.
      const size_t at = 3 + slots + (size_t{e} * stride + c) * id_length;
      std::copy_n(id.begin(), copied, table.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return GoodDataIn(table, command.data);
}

Answer AnswerNandRawAccess(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  std::span<uint8_t> window = command.nand->RawWindow();
  // In 64 bits, so that adding the transfer size cannot wrap. A transfer that ends exactly at the
  // end of the window still fits.
  const uint64_t address = command.block.Be16At(choice::kFieldNandRawAddress);
  if (address + command.data.size() > window.size()) {
    return RefuseField(choice::kFieldNandRawAddress);
  }
  const bool write = command.block[choice::kNandRawWrite] != 0;
  // The write flag in the block and the direction of the transfer must agree. Without data there
  // is no direction to compare.
  if (!command.data.empty() && write != (command.direction == platform::DataDirection::kOut)) {
    return OsError(choice::kWrongDirectionOsError);
  }
  // Has to come before the window access: such a read uses an address inside the window but is
  // answered from the state of the array's blocks.
  if (IsBlockStateRead(static_cast<uint16_t>(address), write, command.data.size())) {
    ReadBlockStates(command.nand->array(), command.config.nand.factory_bad_blocks,
                    command.block[choice::kNandBlockStateChannel],
                    command.block[choice::kFieldNandTarget], command.data);
    return Good();
  }
  auto at = window.begin() + static_cast<std::ptrdiff_t>(address);
  if (write) {
    std::copy(command.data.begin(), command.data.end(), at);
  } else {
    std::copy_n(at, command.data.size(), command.data.begin());
  }
  return Good();
}

Answer AnswerNandReset(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  // Replaces the last operation by a good one and the last read by one without failed codewords,
  // so the status after a reset shows no earlier error.
  command.nand->RecordOperation(NandOutcome::kDone);
  command.nand->RecordRead({});
  // A reset also answers busy for the configured number of polls, with no blocks left to count
  // down.
  command.nand->StartLongOperation(0);
  std::fill(command.data.begin(), command.data.end(), uint8_t{0});
  return Good();
}

namespace {

Answer AnswerNandImParameterBlock(CommandContext& command) {
  const FlashGeometry& flash = command.nand->flash();
  // Counted in sectors, whereas the parameter pages state their length in bytes;
  // AnswerNandParameterPage therefore branches off to here before its own length check.
  if (size_t{command.block.Be16At(choice::kFieldNandLength)} * choice::kNandSectorSize !=
      command.data.size()) {
    return RefuseField(choice::kFieldNandLength);
  }
  if (!command.nand->TargetChip(command.block[choice::kFieldNandTarget])) {
    return RefuseField(choice::kFieldNandTarget);
  }
  std::array<uint8_t, choice::kNandImParameterBlockSize> block{};
  std::copy_n(choice::kNandImParameterSignature, 4, block.begin());
  platform::PutLe32(&block[choice::kNandImParameterPageSize], flash.page_size);
  platform::PutLe16(&block[choice::kNandImParameterSpareSize],
                    static_cast<uint16_t>(flash.spare_size));
  platform::PutLe32(&block[choice::kNandImParameterPagesPerBlock], flash.pages_per_block);
  platform::PutLe32(&block[choice::kNandImParameterBlocksPerDie], flash.blocks);
  block[choice::kNandImParameterDies] = static_cast<uint8_t>(flash.dies);
  // A run of the bytes 0 to 255 in order, the same for every flash.
  for (size_t i = 0; i < 256; ++i) {
    block[choice::kNandImParameterCounting + i] = static_cast<uint8_t>(i);
  }
  return GoodDataIn(block, command.data);
}

}  // namespace

Answer AnswerNandParameterPage(CommandContext& command) {
  if (command.nand == nullptr) return NoArray();
  if (command.block[choice::kFieldNandUnit] == choice::kNandImParameterBlock) {
    return AnswerNandImParameterBlock(command);
  }
  const FlashGeometry& flash = command.nand->flash();
  if (command.block.Be16At(choice::kFieldNandLength) != command.data.size()) {
    return RefuseField(choice::kFieldNandLength);
  }
  if (!command.nand->TargetChip(command.block[choice::kFieldNandTarget])) {
    return RefuseField(choice::kFieldNandTarget);
  }
  const uint8_t asked = command.block[choice::kFieldNandUnit];
  if (asked != choice::kNandParameterPageOnfi && asked != choice::kNandParameterPageToggle) {
    return RefuseField(choice::kFieldNandUnit);
  }
  const NandInterface interface = command.nand->array().config().interface;
  const bool toggle = interface == NandInterface::kToggle || interface == NandInterface::kToggleDdr;
  const bool ddr = interface == NandInterface::kOnfiDdr || interface == NandInterface::kToggleDdr;
  std::array<uint8_t, 256> page{};
  // True when the kind asked for is the kind of this flash. Asking an ONFI part for the toggle
  // page, or the reverse, is not refused: the answer is a good one with a page of zeros, without a
  // signature.
  if (toggle == (asked == choice::kNandParameterPageToggle)) {
    std::copy_n(toggle ? "TOGG" : "ONFI", 4, page.begin());
    page[6] = ddr ? choice::kNandParameterPageDdr : 0;
    platform::PutLe32(&page[80], flash.page_size);
    platform::PutLe16(&page[84], static_cast<uint16_t>(flash.spare_size));
    platform::PutLe32(&page[92], flash.pages_per_block);
    platform::PutLe32(&page[96], flash.blocks);
    page[100] = static_cast<uint8_t>(flash.dies);
  }
  return GoodDataIn(page, command.data);
}

Answer AnswerNandTableUpload(CommandContext& command) {
  const uint8_t selector = command.block[choice::kNandTableSelector];
  const Answer answer = UploadTable(command, TableName(selector));
  // Only an LDBT that was stored goes on to the log of uploads; refused or failed ones end here
  // with the answer of UploadTable.
  if (selector != choice::kNandTableSelectorLdbt || answer.kind != AnswerKind::kDone ||
      answer.scsi_status != 0) {
    return answer;
  }
  std::string reason;
  // The table file holds just the last LDBT, while this one grows with every upload. If it cannot
  // be extended the command fails, although the table itself is already stored.
  if (!command.nand->AppendTable(std::string(choice::kNandLdbtUploadsFile), command.data,
                                 &reason)) {
    return NoArray();
  }
  return answer;
}

Answer AnswerNandRetryTableUpload(CommandContext& command) {
  // Under a fixed name of its own, whatever the selector byte says, so it cannot replace a table
  // uploaded by selector.
  return UploadTable(command, "read-retry-table.bin");
}

}  // namespace sim
