// Level 6: the controller reads the factory bad-block marks of every block of each unit.
#include "defectscan/scan_plan.h"
#include "engine/block_geometry.h"
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "readcompare/read_compare.h"

namespace sorting {

namespace {

// The table number under which SetTable takes the scan's page list.
constexpr int kPageIndexTable = 4;
// A refused scan, or a scan the device never finishes, shares its code with the erase.
constexpr uint32_t kScanFailed = SORTING_ERROR_ERASE;

}  // namespace

// Settles how many blocks one scan covers and how many scans a unit needs. It rewrites `settings_`
// and `die_shift_`, so it must run once per run: 16 dies become 8, and a second call would pair
// those again.
bool CSortingEngine::WidenUnitForScan(int* dies_per_unit) {
  // Computed before `table_blocks_` is replaced below, so the total keeps the block count set on
  // entry.
  total_unit_blocks_ = uint32_t{settings_.banks} * settings_.channels * table_blocks_;
  *dies_per_unit = 1;
  if (settings_.idbtByDie == 0) return true;
  uint32_t blocks = settings_.physicalBlocks;
  if (settings_.diesPerCE >= 5) {
    // The second die of a pair starts at the next power of two: 1000 blocks a die give 1000 + 1024
    // = 2024.
    blocks += RoundUpToPowerOfTwo(settings_.physicalBlocks);
    // Checked before the settings change and before the count is narrowed to 16 bits.
    if (blocks > idbt::kMaxBlocks) {
      log_.Line("widened die of %u blocks exceeds the %u blocks an IDBT holds", blocks,
                idbt::kMaxBlocks);
      return Fail(SORTING_ERROR_INVALID_SETTINGS);
    }
    settings_.physicalBlocks = static_cast<uint16_t>(blocks);
    settings_.diesPerCE = static_cast<uint8_t>(settings_.diesPerCE / 2);
    // A paired die takes twice the table space, so the distance between die starts doubles.
    ++die_shift_;
  }
  table_blocks_ = blocks;
  *dies_per_unit = settings_.diesPerCE;
  return true;
}

// Scans die by die and adds one entry to `units_` for each, in channel, bank, die order. The
// widening must come before the loops, because they use the block count, die count and shift it
// sets.
bool CSortingEngine::ScanInitialDefect(int* dies_per_unit) {
  SortingStatusRecord zero{};
  if (!SendStatus(SORTING_STATUS_DEFECT_SCAN, &zero)) return false;
  if (!WidenUnitForScan(dies_per_unit)) return false;
  const ScanPlan plan = BuildScanPlan(settings_.scanOption85, settings_.pagesPerBlock, tlc(),
                                      settings_.scanOption87, settings_.scanOption88);
  const std::vector<uint8_t> page_list = plan.PageListBytes();
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      // One channel bit in the low four and one bank bit above them: channel 1, bank 2 gives 0x42.
      // The scan command below takes numbers instead, 1 + 16 * 2 = 0x21 for the same unit.
      const int selector = 1 << channel | 1 << (bank + 4);
      if (!command_->SetTable(device_, selector, kPageIndexTable, 1, page_list.data(),
                              static_cast<uint32_t>(page_list.size()))) {
        log_.Line("scan initial defect: page list refused (Ch%d CE%d)", channel, bank);
        return Fail(SORTING_ERROR_SET_TABLE);
      }
    }
  }
  std::vector<uint8_t> bitmap(return_buffer_size_);
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      for (int die = 0; die < *dies_per_unit; ++die) {
        units_.emplace_back();
        // Each unit starts from an empty list: a unit never inherits the blocks of the one before.
        defect_list_.clear();
        log_.Line("scan initial defect: Ch%d CE%d Die%d", channel, bank, die);
        // Die 3 with a shift of 11 starts at block 6144. The 64-bit type lets the range check
        // below see a start that would not fit in 16 bits.
        const uint64_t die_first = uint64_t{static_cast<uint32_t>(die)} << die_shift_;
        // The end may equal 0x10000 exactly, since the last block is then 0xFFFF.
        if (die_first + table_blocks_ > 0x10000) {
          log_.Line("scan initial defect: die %d lies past the blocks a scan can address", die);
          return Fail(SORTING_ERROR_INVALID_SETTINGS);
        }
        if (!command_->ScanInitDefect(device_, channel + 16 * bank, static_cast<int>(die_first),
                                      static_cast<int>(plan.pages.size()),
                                      static_cast<int>(table_blocks_), plan.flags, plan.value)) {
          log_.Line("scan initial defect fail: Ch%d CE%d Die%d", channel, bank, die);
          return Fail(kScanFailed);
        }
        // The result is fetched after this wait, once the scan has ended. The failure code goes in
        // as an argument, so a plain false is passed up here.
        if (!WaitStepDone(SORTING_STATUS_DEFECT_SCAN, 0, static_cast<uint32_t>(die_first),
                          table_blocks_, false, kScanFailed)) {
          return false;
        }
        // The buffer serves every die, so it is cleared to keep marks of the previous die out of
        // this one.
        std::fill(bitmap.begin(), bitmap.end(), uint8_t{0});
        if (bitmap.empty() || !command_->GetResult(device_, kResultPage, bitmap.data(),
                                                   static_cast<uint32_t>(bitmap.size()))) {
          log_.Line("scan initial defect: get result fail");
          return Fail(SORTING_ERROR_GET_RESULT);
        }
        const size_t listed = defect_list_.size();
        // The numbers added count from the start of the die, not from `die_first`.
        if (!AddMarkedBlocks(bitmap, static_cast<uint32_t>(die_first), table_blocks_,
                             &defect_list_)) {
          log_.Line("scan initial defect: %u blocks from %u do not fit the %zu-byte result",
                    table_blocks_, static_cast<uint32_t>(die_first), bitmap.size());
          return Fail(SORTING_ERROR_GET_RESULT);
        }
        for (size_t i = listed; i < defect_list_.size(); ++i) {
          log_.Detail("Init bad block:%d", defect_list_[i]);
        }
        // Added after the logging above, so these positions do not appear there as initial bad
        // blocks. One that the scan also marked is then in the list twice.
        if (settings_.planes == 3) AddUnusedPlaneBlocks(table_blocks_, &defect_list_);
        // The pointer into `units_` is used at once; the next emplace_back may move the entries.
        if (!LogScanResult(channel, bank, die, &units_.back())) return false;
      }
    }
  }
  return true;
}

// Turns the code returned by the hand-over into an engine failure. The vendor table scan ends here
// too, passing die 0.
bool CSortingEngine::LogScanResult(int channel, int bank, int die, UnitTable* unit) {
  const uint32_t error = HandDefectListToLog(*this, channel, bank, die, defect_list_, unit);
  if (error != SORTING_ERROR_NONE) {
    log_.Line("scan result to the sorting log fail: Ch%d CE%d Die%d", channel, bank, die);
    return Fail(error);
  }
  return true;
}

}  // namespace sorting
