// The sorting firmware's initial-defect scan: the factory marks of a run of blocks of one chip
// (what it answers is told in device_choices.h).
#include <optional>
#include <vector>

#include "answers.h"
#include "nand_controller.h"
#include "platform/byte_order.h"
#include "sorting_firmware.h"

namespace sim {

namespace {

// With either value flag set, a mark is a byte equal to scan.value; otherwise it is anything but
// 0xFF, the value of erased flash.
bool IsMark(uint8_t byte, const DefectScan& scan) {
  if ((scan.flags & (choice::kScanFlagValueA | choice::kScanFlagValueB)) != 0) {
    return byte == scan.value;
  }
  return byte != 0xFF;
}

}  // namespace

// Refuses a bad request before the first read, then reads one byte from each listed page of each
// block. The bitmap is left in result_ and the busy count is started for Poll.
Answer SortingFirmware::ScanInitialDefect(NandController& nand, const DefectScan& scan) {
  const FlashGeometry& flash = nand.flash();
  // The low nibble is the channel and the high one the chip enable: 0x21 is channel 1, chip enable
  // 2.
  const uint32_t channel = scan.unit & 0x0F;
  const uint32_t chip_enable = scan.unit >> 4;
  if (channel >= flash.channels || chip_enable >= flash.chip_enables) {
    return RefuseField(choice::kFieldScanUnit);
  }
  const bool spare = (scan.flags & choice::kScanFlagSpareByte) != 0;
  const bool data = (scan.flags & choice::kScanFlagDataByte) != 0;
  // Equal values mean both or neither were asked for; exactly one byte position must be chosen.
  if (spare == data || (scan.flags & choice::kScanFlagsUnused) != 0) {
    return RefuseField(choice::kFieldScanFlags);
  }
  if (uint64_t{scan.pages} * 2 > page_index_.size()) return RefuseField(choice::kFieldScanPages);
  const bool word_lines = (scan.flags & choice::kScanFlagWordLines) != 0;
  std::vector<uint32_t> pages;
  for (uint32_t i = 0; i < scan.pages; ++i) {
    const uint32_t listed = platform::GetBe16(&page_index_[2 * size_t{i}]);
    // A word line holds three pages, so listed 5 means page 15.
    const uint64_t page = word_lines ? uint64_t{listed} * 3 : listed;
    if (page >= flash.pages_per_block) return RefuseField(choice::kFieldScanPages);
    pages.push_back(static_cast<uint32_t>(page));
  }
  const uint64_t end = uint64_t{scan.first_block} + scan.blocks;
  if (scan.blocks == 0 || end > SortTableBlocks(flash))
    return RefuseField(choice::kFieldScanBlocks);
  // Bit n stands for table block n, not for the nth block scanned, so the size follows the end:
  // blocks 10 to 19 need 3 bytes.
  if ((end + 7) / 8 > choice::kSortResultBufferSize) return RefuseField(choice::kFieldScanBlocks);
  if (!flash_powered()) return SenseError(choice::kSenseKeyNotReady, choice::kAscNotReady, 0);

  const uint64_t byte = spare ? flash.page_size : 0;
  std::vector<uint8_t> bitmap((end + 7) / 8, 0);
  std::vector<uint32_t> failed;
  for (uint32_t table_block = scan.first_block; table_block < end; ++table_block) {
    const std::optional<uint32_t> block = WorkBlockOf(flash, table_block);
    // A table block with no working block behind it is reported bad without a read.
    bool bad = !block.has_value();
    if (block) {
      uint32_t marked = 0;
      for (uint32_t page : pages) {
        uint8_t value = 0xFF;
        const NandPageAddress address{{channel, chip_enable, *block}, page};
        const NandOutcome outcome =
            nand.array().Read(address, byte, true, std::span<uint8_t>(&value, 1), &failed);
        if (outcome == NandOutcome::kStorageFault) {
          nand.NoteRefusal("sorting firmware: " + nand.array().fault());
          return OsError(choice::kSimulatorFaultOsError);
        }
        if (IsMark(value, scan)) ++marked;
      }
      // An empty page list marks no block, even when every page is required to carry the mark.
      bad = (scan.flags & choice::kScanFlagEveryPage) != 0
                ? !pages.empty() && marked == pages.size()
                : marked != 0;
    }
    if (bad)
      bitmap[table_block / 8] =
          static_cast<uint8_t>(bitmap[table_block / 8] | 1u << (table_block % 8));
  }
  // Replaced after the last read, so a storage fault leaves the previous result in place.
  result_ = std::move(bitmap);
  SortOperation progress;
  progress.start = scan.first_block;
  progress.count = scan.blocks;
  StartBusy(nand, progress);
  return Good();
}

}  // namespace sim
