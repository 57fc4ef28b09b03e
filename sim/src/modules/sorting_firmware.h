#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "nand_block_file.h"
#include "sim/answer.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"

namespace sim {

class NandController;

// What the host set with Set Parameter (device_choices.h, module SORT).
struct SortParameters {
  uint32_t full_page = 0;
  uint32_t data_codeword = 0;  // bytes of one data code word on the page, parity included
  uint32_t page_size = 0;
  uint32_t spare_codeword = 0;
  uint8_t data_threshold = 0;
  uint8_t spare_threshold = 0;
  uint32_t data_codewords = 0;  // per page
};

// One sorting operation as the block gives it.
struct SortOperation {
  uint8_t units = 0;  // bits 0-3 channels, 4-7 chip enables
  uint8_t operation = 0;
  uint8_t flags = 0;
  uint16_t record_mode = 0;
  uint32_t start = 0;
  uint32_t count = 0;
  uint8_t options = 0;  // the top two bits of block byte 10
};

// One initial-defect scan as the block gives it.
struct DefectScan {
  uint8_t unit = 0;  // channel in the low nibble, chip enable in the high
  uint32_t first_block = 0;
  uint32_t pages = 0;  // of the page index
  uint32_t blocks = 0;
  uint8_t flags = 0;
  uint8_t value = 0;
};

// The sorting firmware's memory and its operations on the drive's flash array (what each answers
// is told in device_choices.h). Lives beside the array in the NandController until a power cycle.
class SortingFirmware {
 public:
  Answer SetParameter(const FlashGeometry& flash, std::span<const uint8_t> block);
  // The 6-byte Get Parameter reply.
  std::array<uint8_t, choice::kSortParameterReplySize> ParameterReply(
      const FlashGeometry& flash) const;
  Answer SetPattern(NandController& nand, uint8_t channel, std::span<const uint8_t> pattern);
  Answer SetTable(uint8_t kind, std::span<const uint8_t> table);
  Answer Run(NandController& nand, const SortOperation& operation);
  // Reads the factory marks of the scan's blocks into the result (sorting_defect_scan.cpp).
  Answer ScanInitialDefect(NandController& nand, const DefectScan& scan);
  // Enters (kSortBadColumnEnter) or leaves (kSortBadColumnLeave) the bad-column mode.
  Answer BadColumnMode(uint8_t flag);
  bool in_bad_column_mode() const { return bad_column_mode_; }
  // The raw page of a table block of one unit, `out` filled from its first byte (0xFF past it).
  Answer FullRead(NandController& nand, uint8_t units, uint8_t flags, uint32_t table_block,
                  uint32_t page, std::span<uint8_t> out);
  Answer SetBadColumn(const FlashGeometry& flash, uint8_t unit, uint8_t plane,
                      std::span<const uint8_t> table);
  // The table Set Bad Column kept for the unit's plane, zeros when none; nullopt when the unit or
  // plane lies outside the drive.
  std::optional<std::vector<uint8_t>> BadColumnTable(const FlashGeometry& flash, uint8_t unit,
                                                     uint8_t plane) const;
  // The 4-byte ready reply; a poll while busy counts towards the end of the busy time.
  std::array<uint8_t, choice::kSortReadyReplySize> Poll();
  const std::vector<uint8_t>& result() const { return result_; }
  void SetPower(bool on, uint8_t led) {
    flash_powered_ = on;
    led_ = led;
  }
  bool flash_powered() const { return flash_powered_; }

 private:
  struct Unit {
    uint32_t channel;
    uint32_t chip_enable;
    size_t index;  // in unit order
  };
  // The table block at `position` of an operation, by the block list when one is in force.
  uint32_t TableBlockAt(uint32_t position) const;
  // The array block of a table block this operation may touch; none for a gap, a block the block
  // map marks, or one past the chip.
  std::optional<uint32_t> WorkBlockOf(const FlashGeometry& flash, uint32_t table_block) const;
  bool PageSkipped(uint32_t page, bool one_in_three) const;
  // Whether a compare re-reads failing pages at the retry levels (device_choices.h).
  bool ReadsWithRetry(const SortOperation& op) const;
  Answer Erase(NandController& nand, const SortOperation& op, const std::vector<Unit>& units);
  Answer Write(NandController& nand, const SortOperation& op, const std::vector<Unit>& units);
  Answer Compare(NandController& nand, const SortOperation& op, const std::vector<Unit>& units);
  void StartBusy(NandController& nand, const SortOperation& op);
  // Keeps the page as written and spoils the page before it in a disturbed block.
  void NoteWritten(NandController& nand, const NandPageAddress& address);

  // What the host last set, in the bad-column mode or outside it: the controller keeps one set.
  struct Tables {
    std::optional<SortParameters> parameters;
    std::map<uint32_t, PageRecipe> patterns;  // by channel
    std::map<uint32_t, uint32_t> pattern_lengths;
    std::vector<uint8_t> block_map;
    std::vector<uint8_t> page_map;
    std::optional<std::vector<uint16_t>> block_list;
    std::optional<uint32_t> page_index;  // the one page a write programs while set
  };
  Tables& tables() { return tables_; }
  const Tables& tables() const { return tables_; }
  // The pattern offset the bad-column write gives a page: the host's expected-data rule.
  uint32_t BadColumnOffset(uint32_t pattern_length, const Unit& unit, uint32_t table_block,
                           uint32_t page, bool one_in_three, bool three_page_groups) const;

  Tables tables_;
  bool bad_column_mode_ = false;
  std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> bad_column_tables_;  // c, e, plane
  std::vector<uint8_t> read_retry_table_;
  std::vector<uint8_t> page_index_;  // the last page-index list, as the scan reads it
  std::map<size_t, std::array<uint8_t, choice::kSortEraseFailBytesPerUnit>> erase_fail_;
  // The pages a sorting write programmed in a disturbed block since its last sorting erase, and
  // those a later page spoiled: {channel, chip enable, block, page}.
  std::set<std::array<uint32_t, 4>> written_pages_;
  std::set<std::array<uint32_t, 4>> spoiled_pages_;
  std::vector<uint8_t> result_;
  bool flash_powered_ = true;
  uint8_t led_ = 0;
  uint32_t busy_polls_ = 0;
  uint32_t busy_left_ = 0;
  uint32_t progress_start_ = 0;
  uint32_t progress_count_ = 0;
};

// The number of blocks of a chip enable in the sorting tables' numbering: with more than one die,
// each die takes the next power of two of its blocks.
uint32_t SortTableBlocks(const FlashGeometry& flash);

}  // namespace sim
