/*
 * Finds the bad-block tables stored on the flash and turns them into block states, text lines and
 * a total. ReadInitialBadBlocks takes the die starts from the part database and hands them to
 * ReadInitialTables, which calls ReadChip for each channel and chip enable. The part name, chip
 * counts, geometry and total_blocks_ must be set beforehand. Each chip read to its end adds one
 * record to chip_records_, which the added-list read later updates.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/idbt_page.h"
#include "formats/idbt_table_reader.h"
#include "station/settings/flash_ini_database.h"
#include "station/ui/info/device_info_model.h"

namespace station::ui {

namespace {

constexpr uint8_t kRawOption = 1;
constexpr uint8_t kRawOptionOther = 65;
constexpr uint32_t kReadUnit = 512;

std::string BlockLine(int chip_enable, int channel, uint32_t number) {
  char text[96];
  std::snprintf(text, sizeof text, "Bank : %d   Channel : %d  number : %u ", chip_enable, channel,
                number);
  return text;
}

}  // namespace

uint8_t CDeviceInfoDlg::ReadOption(uint8_t plain, uint8_t other) const {
  return flash_.cellVariant != 0 ? other : plain;
}

// Rounds page plus spare up to whole 512-byte units: 8192 + 448 = 8640 becomes 17 units, 8704
// bytes.
uint32_t CDeviceInfoDlg::ReadLength() const {
  const uint32_t page = uint32_t{flash_.pageSize} + flash_.spareSize;
  const uint32_t rounded = (page + kReadUnit - 1) / kReadUnit * kReadUnit;
  // A raw read must hold the whole code word, which is longer than a small page and its spare.
  return std::max(rounded, ze::TablePageCodeLength());
}

bool CDeviceInfoDlg::ReadInitialBadBlocks(IInfoFlash& flash) {
  station::CFlashIniDatabase database;
  const std::string path = (std::filesystem::path(folder_) / kFlashDatabaseName).string();
  if (!database.Load(path.c_str())) {
    Note("no part database at " + path);
    return false;
  }
  if (part_id_.empty() || !database.SetCurrentPart(part_id_.c_str())) return false;
  return ReadInitialTables(
      flash, [&](int die, int64_t* block) { return database.GetDieStartBlock(die, block); });
}

// The first chip that fails ends the run. Records and lines of the chips before it stay, but the
// count text is left empty.
bool CDeviceInfoDlg::ReadInitialTables(IInfoFlash& flash, const DieStartFn& die_start) {
  bad_block_count_text_.clear();
  if (total_blocks_ == 0) {
    Note("no table read: the chip's block count is not known");
    return false;
  }
  // Shared by all chips: once one table is marked as per die, the tables after it are treated the
  // same way.
  bool per_die = false;
  uint32_t total = 0;
  for (int c = 0; c < channel_count_; ++c) {
    for (int e = 0; e < chip_enable_count_; ++e) {
      if (!ReadChip(flash, die_start, static_cast<uint8_t>(c), static_cast<uint8_t>(e), &per_die,
                    &total)) {
        return false;
      }
    }
  }
  bad_block_count_text_ = std::to_string(total);
  return true;
}

bool CDeviceInfoDlg::ReadChip(IInfoFlash& flash, const DieStartFn& die_start, uint8_t channel,
                              uint8_t chip_enable, bool* per_die, uint32_t* total) {
  const uint32_t blocks = flash_.blocks;
  const int dies = std::max<int>(flash_.dieCount, 1);
  const uint32_t length = ReadLength();
  std::vector<uint8_t> raw(length);
  ChipTableRecord record;
  record.channel = channel;
  record.chip_enable = chip_enable;
  record.states.assign(total_blocks_, kStateGood);
  flash.SetChipTarget(channel, chip_enable);
  // The lookup counts dies from 1, the loops here from 0. A start outside the chip is refused
  // because it is used as an index into the states.
  auto start_of = [&](int die, uint32_t* start) {
    int64_t s = 0;
    if (!die_start(die + 1, &s) || s < 0 || s >= total_blocks_) return false;
    *start = static_cast<uint32_t>(s);
    return true;
  };
  bool not_found = false;
  // The last die comes first: a whole-chip table found there ends the loop, while per-die tables
  // make it go on down to die 0.
  for (int d = dies - 1; d >= 0; --d) {
    uint32_t s = 0;
    if (!start_of(d, &s)) return false;
    std::optional<formats::IdbtTable> table;
    uint32_t found_at = 0;
    // From the die's last block down: the sorting engine may place its table anywhere in the
    // die (on small parts in its first blocks), so every block is probed, as the device
    // library's own table search does.
    for (uint32_t back = 1; back <= blocks && !table; ++back) {
      // A die of 2048 blocks starting at 4096 is probed from 6143 down to 4096.
      const uint32_t block = s + blocks - back;
      if (block >= total_blocks_ || block > 0xFFFF) continue;
      // Cleared so that bytes of the previous block cannot pass for a table.
      std::fill(raw.begin(), raw.end(), uint8_t{0});
      if (!flash.ReadPage(static_cast<uint16_t>(block), 0, raw.data(), length,
                          ReadOption(kRawOption, kRawOptionOther))) {
        return false;
      }
      table = formats::ReadIdbtTable(raw);
      found_at = block;
    }
    // A missing table is no error: the chip gets a record with found unset, no lines and no count,
    // and the method still returns true.
    if (!table) {
      not_found = true;
      break;
    }
    if (table->table_per_die) *per_die = true;
    if (table->bitmap_bits == 0) {
      Note("the table in block " + std::to_string(found_at) + " counts no blocks");
      return false;
    }
    // A die's own table counts the die's blocks from its first; a whole-chip table all of them.
    const uint32_t base = *per_die ? s : 0;
    // The last die may be cut short by the chip's end: start 4096 of 6144 blocks leaves 2048, even
    // if a die nominally has 4096.
    const uint32_t limit = *per_die ? std::min(blocks, total_blocks_ - s) : total_blocks_;
    for (uint32_t k : table->BadBlocks()) {
      if (k >= limit) {
        Note("table bit " + std::to_string(k) + " lies past the chip's blocks");
        continue;
      }
      record.states[base + k] = kStateBad;
    }
    if (!*per_die) break;
  }
  if (!not_found) {
    // Lines are made from the states, not from the table, so a block listed twice counts once. The
    // number printed is relative to its die: block 2053 of a die starting at 2048 shows as 5.
    for (int d = 0; d < dies; ++d) {
      uint32_t s = 0;
      if (!start_of(d, &s)) return false;
      for (uint32_t i = 0; i < blocks && s + i < total_blocks_; ++i) {
        if (record.states[s + i] != kStateBad) continue;
        bad_block_lines_.push_back(BlockLine(chip_enable, channel, i));
        ++record.bad_blocks;
        ++*total;
      }
    }
  }
  record.found = !not_found;
  chip_records_.push_back(std::move(record));
  return true;
}

}  // namespace station::ui
