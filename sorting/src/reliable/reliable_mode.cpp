// The SLC pass of TLC flash: one page in three, sorted before the TLC pass so that its records
// can stand in for a TLC table that comes out worse.
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "readcompare/record_capacity.h"

namespace sorting {

namespace {

// The usable capacity a unit's 1-page SLC record holds; 0 for a unit without one.
uint32_t SlcCapacity(const UnitTable& unit) {
  const uint8_t* page = unit.page();
  return page == nullptr ? 0 : UnitCapacity(page);
}

}  // namespace

bool CSortingEngine::ReliableMode() {
  log_.Line("-----[ Sorting Reliable Mode ]-----");
  const uint8_t flash_type = settings_.flashType;
  settings_.modeBits |= SORTING_MODE_BIT_ONE_THIRD;
  if (!SetParameter() || !GetParameter()) return false;
  settings_.flashType = 0;
  log_.Line("TLC change PLM=%d", 0);
  log_.Line("Sorting Erase");
  if (run_erase_ && !SortingErase(true)) return false;
  log_.Line("Sorting write");
  if (run_write_ && !SortingWrite()) return false;

  // The widened unit stays for the TLC pass, so that both passes compare the same units and its
  // records line up with the SLC lists; the erase and the write span the chip's whole table.
  const uint32_t chip_table_blocks = table_blocks_;
  int dies_per_unit = 1;
  if (run_read_compare_) {
    log_.Line("Sorting ReadCompare");
    total_unit_blocks_ = uint32_t{settings_.channels} * table_blocks_ * settings_.banks;
    if (settings_.idbtByDie != 0) {
      if (settings_.diesPerCE > 4) {
        const uint8_t old_dies = settings_.diesPerCE;
        const uint32_t widened = settings_.physicalBlocks + table_blocks_ / old_dies;
        if (widened > idbt::kMaxBlocks) {
          log_.Line("widened die of %u blocks exceeds the %u blocks an IDBT holds", widened,
                    idbt::kMaxBlocks);
          return Fail(SORTING_ERROR_INVALID_SETTINGS);
        }
        settings_.diesPerCE = static_cast<uint8_t>(old_dies / 2);
        settings_.physicalBlocks = static_cast<uint16_t>(widened);
        ++die_shift_;
      }
      dies_per_unit = settings_.diesPerCE;
      table_blocks_ = settings_.physicalBlocks;
    }
  }
  uint32_t capacity = 0;
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      const bool in_set = (result_.unitSet >> ((channel % 4) * 8 + bank) & 1) != 0;
      if (!in_set || !run_read_compare_) {
        // One entry a die, as for a unit that was compared, keeps the lists in unit order.
        for (int die = 0; die < dies_per_unit; ++die) {
          slc_1p_units_.emplace_back();
          slc_2p_units_.emplace_back();
        }
        continue;
      }
      SelectUnit(channel, bank);
      for (int die = 0; die < dies_per_unit; ++die) {
        if (!SetPattern()) return false;
        const size_t filed = slc_1p_units_.size();
        UnitTable slc;
        if (settings_.sortingLevel != SORTING_LEVEL_QUICK_SORTING) {
          const ReadCompareRequest request = UnitRequest(channel, bank, die, false);
          uint32_t unused = 0;
          const uint32_t error = later_->ReadCompare(request, &slc, &unused);
          if (error == SORTING_ERROR_PHASE_NOT_AVAILABLE) return NotAvailable("read compare");
          if (error != SORTING_ERROR_NONE) return Fail(error);
        }
        // The library's read compare files the pass's records in the SLC lists itself; a phase
        // that does not leaves its record here.
        if (slc_1p_units_.size() == filed) {
          slc_1p_units_.push_back(std::move(slc));
          slc_2p_units_.emplace_back();
        }
        block_base_ = static_cast<uint16_t>(block_base_ + (1u << die_shift_));
      }
    }
  }
  for (const UnitTable& unit : slc_1p_units_) capacity += SlcCapacity(unit);
  result_.capacity = capacity;

  table_blocks_ = chip_table_blocks;

  // Every bit set: the device's sorting module then works on every block again.
  std::vector<uint8_t> map((table_blocks_ - 1) / 8 + 1, 0xFF);
  if (!command_->SetTable(device_, 0, kTableBlockMap, 0, map.data(),
                          static_cast<uint32_t>(map.size()))) {
    log_.Line("sorting set block mapping fail");
    return Fail(SORTING_ERROR_SET_BLOCK_MAPPING);
  }
  settings_.flashType = flash_type;
  if (!SendUnitPageTables()) return false;
  log_.Line("-----[ Sorting Reliable Mode Done!]-----");
  log_.EmptyLine();
  return true;
}

}  // namespace sorting
