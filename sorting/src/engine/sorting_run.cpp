// The body of SortingFlash: the phases of a run in their order.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "platform/clock.h"

namespace sorting {

namespace {

constexpr uint8_t kMaxChannels = 4;  // the unit mask has four channel bits
constexpr uint8_t kMaxBanks = 4;     // and four bank bits

const char* const kLevelNames[] = {"sorting Level:Normal",
                                   "sorting Level:Normal2",
                                   "sorting Level:Normal3",
                                   "sorting Level:Force Half Capacity",
                                   "sorting Level:TLC AB Capacity",
                                   "sorting Level:Quick Sorting",
                                   "sorting Level:Scan Initial Defect",
                                   "sorting Level:Erase Mode"};
const char* const kModeNames[] = {"sorting Mode: Page Mode", "sorting Mode: Block Mode",
                                  "sorting Mode: Sector Mode", "sorting Mode: Sector Debug Mode"};

}  // namespace

// Runs the phases in order and returns 1 only when Finish succeeds; the first failing step ends
// the run with 0. The phases share state through members: settings_ is this run's own copy and
// changes on the way, the run_ flags choose phases, and unit_mask_ with block_base_ says where a
// device operation works.
int CSortingEngine::Run(const SortingSettings* settings) {
  last_error_ = SORTING_ERROR_NONE;
  if (!TakeSettings(settings)) return 0;
  if (status_function_ == nullptr) {
    // The start report is the one report a run cannot do without: refuse before anything is
    // asked of the host or the device.
    log_.Line("sorting status function fail: none registered");
    Fail(SORTING_ERROR_STATUS_FUNCTION);
    return 0;
  }
  LogSettings();
  if (!FetchFactoryBadColumns()) return 0;
  if (!OpenSortingMode()) return 0;
  // The order matters: GetParameter learns return_buffer_size_, from which SetPattern sizes its
  // buffer, and CheckBlocksGap sets table_blocks_ and die_shift_, which the erase and the read
  // compare use.
  if (!SetParameter() || !GetParameter() || !SetPattern() || !CheckBlocksGap()) return 0;
  MapLevel();
  // Read after MapLevel, so for TLC this is the folded level and not the one the host asked for.
  const uint8_t level = settings_.sortingLevel;
  // CheckSortingLevel, which zeroes sortingBadColumn for the two scan levels, has not run yet, so
  // those levels are ruled out by name here.
  if (level != SORTING_LEVEL_TLC_AB_CAPACITY && level != SORTING_LEVEL_SCAN_INITIAL_DEFECT &&
      level != SORTING_LEVEL_ERASE_MODE && settings_.sortingBadColumn != 0) {
    log_.Line("[ sorting bad column ]");
    if (!bad_columns_.SortBadColumns()) return 0;
    // The controller keeps what the bad-column mode was sent: the sorting's own settings go to it
    // again.
    if (!SetParameter() || !GetParameter() || !SetPattern() || !SetBlockMappingTable() ||
        !SetPageMappingTable()) {
      return 0;
    }
    log_.EmptyLine();
  }
  CheckSortingLevel();
  BuildUnitSet();
  if (run_pretest_ && !Pretest()) return 0;
  if (level == SORTING_LEVEL_QUICK_SORTING) {
    log_.Line("[ Quick sorting ]");
    // QuickSorting sends a block map of its own list. SetBlockMappingTable writes the same table
    // slot, so it is called only in the other branch; here it would replace that list.
    if (!QuickSorting()) return 0;
    if (settings_.quickOneThird != 0) settings_.modeBits |= SORTING_MODE_BIT_ONE_THIRD;
    if (tlc()) {
      // SetParameter derives the error threshold from this bit, so the device gets the parameters
      // again once it is set.
      settings_.modeBits |= SORTING_MODE_BIT_ONE_THIRD;
      if (!SetParameter() || !GetParameter()) return 0;
    }
  } else {
    log_.Line("[ Create Table ]");
    if (!CreateTable()) return 0;
    if (!SetBlockMappingTable()) return 0;
  }
  log_.EmptyLine();
  SelectAllUnits();
  all_units_mask_ = unit_mask_;
  if (tlc() && (level == SORTING_LEVEL_NORMAL || level == SORTING_LEVEL_NORMAL2 ||
                level == SORTING_LEVEL_FORCE_HALF_CAPACITY)) {
    if (!ReliableMode()) return 0;
    if (result_.capacity == 0) {
      log_.Line("sorting bad blocks too much");
      Fail(SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
      return 0;
    }
    // ReadCompareAll starts its count from result_.capacity, so the reliable mode's figure is
    // dropped once it has proved nonzero. The one-third bit goes as well, and the parameters are
    // sent again to bring the threshold back to sortingECC.
    result_.capacity = 0;
    settings_.modeBits &= static_cast<uint8_t>(~SORTING_MODE_BIT_ONE_THIRD);
    if (!SetParameter() || !GetParameter()) return 0;
    // The erase takes its target from these two members, so both go back to all units, from block
    // 0, whatever ReliableMode selected.
    block_base_ = 0;
    unit_mask_ = all_units_mask_;
    log_.EmptyLine();
  } else {
    for (int unit = 0; unit < settings_.channels * settings_.banks; ++unit) {
      slc_1p_units_.emplace_back();
      slc_2p_units_.emplace_back();
    }
  }
  if (run_erase_ && !SortingErase(true)) return 0;
  if (run_write_ && !SortingWrite()) return 0;
  if (flash_power_control_ != 0 && !PowerCycle()) return 0;
  if (settings_.readRetryMode != 0) {
    if (tlc() && !RetryTest()) return 0;
    if (!SetReadRetryMode()) return 0;
  }
  if (run_read_compare_ && !ReadCompareAll()) return 0;
  return Finish() ? 1 : 0;
}

// Refuses a record of the wrong size or version before touching any run state, so the last run's
// result_ survives such a call. Otherwise it resets that state, copies the settings, adjusts a few
// values and checks the geometry.
bool CSortingEngine::TakeSettings(const SortingSettings* settings) {
  if (settings == nullptr || settings->size != SORTING_SETTINGS_SIZE ||
      settings->version != SORTING_SETTINGS_VERSION) {
    return Fail(SORTING_ERROR_DATA_LENGTH);
  }
  // The previous run's tables and lists end here; its result gives way to this run's.
  units_.clear();
  slc_1p_units_.clear();
  slc_2p_units_.clear();
  block_list_.clear();
  erase_fail_list_.clear();
  idbt_results_.clear();
  result_ = SortingResult{};
  result_.size = SORTING_RESULT_SIZE;
  result_.version = SORTING_RESULT_VERSION;
  gap_ = BlocksGap{};
  block_base_ = 0;
  die_shift_ = 0;
  use_slc_1p_table_ = false;
  slc_pseudo_1p_ = false;
  retry_flag_ = false;
  too_many_bad_blocks_ = false;

  // The copy skips the first two bytes, and size is set by itself below. logObject is copied as a
  // pointer, and Attach reads the handle from it during this call.
  std::memcpy(reinterpret_cast<uint8_t*>(&settings_) + 2,
              reinterpret_cast<const uint8_t*>(settings) + 2, sizeof(SortingSettings) - 2);
  settings_.size = settings->size;
  if (settings_.logPrefix == 0) settings_.logPrefix = 'X';
  pseudo_plane_ = (settings_.planes & SORTING_PLANES_PSEUDO) != 0;
  // 0x7E drops bit 7 and bit 0 and leaves the plane count: 0x82 becomes 2.
  if (pseudo_plane_) settings_.planes &= 0x7E;
  table_blocks_ = settings_.physicalBlocks;
  if (settings_.patternType == 2) settings_.patternType = 1;
  log_.Attach(settings_.logObject);

  // Geometry the run would divide by or address past its masks is refused before anything is
  // sent.
  if (settings_.pageSize == 0 || settings_.pageSize % kSectorBytes != 0) {
    log_.Line("pageSize %d is not a nonzero multiple of 512", settings_.pageSize);
    return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  // The bound on eccBase is tested first, as it also limits the shift. A page of 4096 bytes with
  // eccBase 4 fails: 512 << 4 is 8192, and SetParameter would get zero code words per page.
  if (settings_.eccBase > 7 || settings_.pageSize < (kSectorBytes << settings_.eccBase)) {
    log_.Line("eccBase %d leaves no code word in a page of %d bytes", settings_.eccBase,
              settings_.pageSize);
    return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  // Every mode counts the dies of a chip enable (blocks gap, tables by die, the reliable mode's
  // units): with none the run would compare nothing and still end as a success.
  if (settings_.diesPerCE == 0) {
    log_.Line("diesPerCE 0: a chip enable without dies cannot be sorted");
    return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  if (settings_.channels > kMaxChannels || settings_.banks > kMaxBanks) {
    log_.Line("channel:%d, bank:%d exceed the %d channels and %d banks a unit mask selects",
              settings_.channels, settings_.banks, kMaxChannels, kMaxBanks);
    return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  return true;
}

void CSortingEngine::LogSettings() {
  if (!log_.attached()) return;
  log_.BeginUntimed();
  log_.Line("Sorting Start");
  log_.EndUntimed();
  log_.Line("[ Sorting Data Info. ]");
  log_.Line("channel:%d, bank:%d", settings_.channels, settings_.banks);
  log_.Line(
      "dies:%d, plane:%d, blocks:%d, pagesPreBlock:%d, pageSize:%d, spareSize:%d, "
      "ECCParitySize:%d",
      settings_.realDiesPerCE, settings_.planes, settings_.realPhysicalBlocks,
      settings_.pagesPerBlock, settings_.pageSize, settings_.spareSize, settings_.ECCParitySize);
  if (pseudo_plane_) log_.Line("Pseudo Plane Flash : TRUE");
  log_.Line("[ Setting ]");
  log_.Line((settings_.modeBits & SORTING_MODE_BIT_SPEED) != 0 ? "optimize:Speed"
                                                               : "optimize: Capacity");
  if (settings_.sortingLevel <= SORTING_LEVEL_ERASE_MODE) {
    log_.Line("%s", kLevelNames[settings_.sortingLevel]);
  }
  if (settings_.sortingMode <= SORTING_MODE_SECTOR_DEBUG) {
    log_.Line("%s", kModeNames[settings_.sortingMode]);
  }
  log_.Line("sorting ECC:%d", settings_.sortingECC);
  log_.Line("sorting Pattern:%d", settings_.patternType);
  log_.Line("sorting mode:0x%X", settings_.modeBits);
  log_.Line("sorting Option:0x%X", settings_.sortingOption);
  log_.Line("Force One PG:%d", static_cast<int>(settings_.forceOnePg));
  log_.Line("IDBT By Die:%d", static_cast<int>(settings_.idbtByDie));
  log_.Line("read Retry Mode:%d,", settings_.readRetryMode);
  log_.Line("Sorting Bad Column:%d", settings_.sortingBadColumn);
  log_.Line("eccBase:%d, ", settings_.eccBase);
  log_.Line("userDataThreshold:%d", settings_.userDataThreshold);
  log_.Line("userDataSize:%d", settings_.userDataSize);
  log_.Line("eccMaxThreshold:%d", settings_.eccMaxThreshold);
  log_.EmptyLine();
}

// Returns true without asking in the cases below, since a run that needs no list has not failed.
// Once asked, a host that answers without data ends the run.
bool CSortingEngine::FetchFactoryBadColumns() {
  const uint8_t level = settings_.sortingLevel;
  if (!tlc() || level == SORTING_LEVEL_TLC_AB_CAPACITY ||
      level == SORTING_LEVEL_SCAN_INITIAL_DEFECT ||
      (settings_.sortingOption & SORTING_OPTION_FACTORY_BAD_COLUMNS) == 0 ||
      event_function_ == nullptr) {
    return true;
  }
  std::fill(factory_bad_columns_.begin(), factory_bad_columns_.end(), 0);
  SortingEventRecord record{};
  if (!SendEvent(SORTING_EVENT_FACTORY_BAD_COLUMN, &record)) return false;
  SortingFactoryBadColumnReply reply{};
  std::memcpy(&reply, &record, sizeof reply);
  if (reply.data == nullptr) {
    log_.Line("factory bad columns: the host gave no data");
    return Fail(SORTING_ERROR_EVENT_FUNCTION);
  }
  // Takes a copy, so the host's pointer is not used after this. The host must supply
  // factory_bad_columns_.size() bytes at data.
  std::memcpy(factory_bad_columns_.data(), reply.data, factory_bad_columns_.size());
  if (log_.engineer_mode()) LogFactoryBadColumns();
  return true;
}

void CSortingEngine::LogFactoryBadColumns() {
  // Slots of the host's data: 0x4000 bytes per die, 4,096 per bank, 1,024 per plane; a geometry
  // whose slots would lie past the data is dumped only as far as the data goes.
  constexpr size_t kDieSlot = 0x4000;
  constexpr size_t kBankSlot = 4096;
  constexpr size_t kPlaneSlot = 1024;
  constexpr size_t kDumped = 512;
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int die = 0; die < settings_.diesPerCE; ++die) {
      for (int bank = 0; bank < settings_.banks; ++bank) {
        for (int plane = 0; plane < settings_.planes; ++plane) {
          // Die 1, bank 2, plane 1 lies at 16384 + 8192 + 1024 = 25600.
          const size_t at = die * kDieSlot + bank * kBankSlot + plane * kPlaneSlot;
          if (at + kDumped > factory_bad_columns_.size()) continue;
          log_.Detail("Die%d,CE%d,Plane%d", die, bank, plane);
          log_.Table(factory_bad_columns_.data() + at, kDumped, SortingLog::kLevelDetail);
        }
      }
    }
  }
}

// Reports the start, then sends the sort-mode and open events in that order. The open event hands
// back the function selector in the record's channel field, and command_ must have it before
// SetParameter sends its command. Without an event function the selector is left as it was.
bool CSortingEngine::OpenSortingMode() {
  if (!SendStatus(SORTING_STATUS_START, nullptr)) return false;
  if (event_function_ == nullptr) return true;
  if (!SendEvent(SORTING_EVENT_SORT_MODE, nullptr)) return false;
  SortingEventRecord record{};
  if (!SendEvent(SORTING_EVENT_OPEN, &record)) return false;
  function_selector_ = record.channel;
  command_->SetFunctionSelector(function_selector_);
  return true;
}

// Folds TLC levels into the ones later phases test: normal 3, force half capacity and level 8
// become normal, and level 9 becomes normal 2. Other flash keeps its level. It must run before
// CheckSortingLevel, which switches on settings_.sortingLevel.
void CSortingEngine::MapLevel() {
  settings_.obpMlc = 0;
  if (tlc()) {
    log_.Line("obp TLC Type");
    switch (settings_.sortingLevel) {
      case SORTING_LEVEL_NORMAL3:
      case SORTING_LEVEL_FORCE_HALF_CAPACITY:
      case SORTING_LEVEL_8:
        settings_.sortingLevel = SORTING_LEVEL_NORMAL;
        break;
      case SORTING_LEVEL_9:
        settings_.sortingLevel = SORTING_LEVEL_NORMAL2;
        break;
      default:
        break;
    }
    log_.Line("sortingLevel:%d", settings_.sortingLevel);
  }
  log_.EmptyLine();
}

void CSortingEngine::CheckSortingLevel() {
  log_.Line("Check Sorting Level");
  run_pretest_ = run_erase_ = run_write_ = run_read_compare_ = true;
  switch (settings_.sortingLevel) {
    case SORTING_LEVEL_SCAN_INITIAL_DEFECT:
      log_.Line("scan initial defect blcok");
      run_pretest_ = run_write_ = false;
      run_erase_ = (settings_.scanOptions & 1) != 0;
      settings_.sortingBadColumn = 0;
      break;
    case SORTING_LEVEL_TLC_AB_CAPACITY:
      log_.Line("scan Veldra Table");
      run_pretest_ = run_erase_ = run_write_ = false;
      settings_.sortingBadColumn = 0;
      break;
    case SORTING_LEVEL_ERASE_MODE:
      run_pretest_ = run_write_ = run_read_compare_ = false;
      break;
    case SORTING_LEVEL_QUICK_SORTING:
      run_pretest_ = false;
      break;
    case SORTING_LEVEL_NORMAL2:
      if (tlc()) settings_.modeBits |= SORTING_MODE_BIT_ONE_THIRD;
      break;
    default:
      break;
  }
  // Comes after the switch so that it holds for TLC at every level.
  if (tlc()) run_pretest_ = false;
  log_.Line("_sortingPretest:%d,", run_pretest_);
  log_.Line("_sortingErase:%d", run_erase_);
  log_.Line("_sortingWrite:%d", run_write_);
  log_.Line("_sortingReadCompare:%d", run_read_compare_);
}

// Gives each channel a byte and each bank a bit in it: 2 channels of 2 banks make 0x0303.
// ReadCompareAll skips units whose bit is clear.
void CSortingEngine::BuildUnitSet() {
  uint32_t set = 0;
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) set |= 1u << ((channel % 4) * 8 + bank);
  }
  result_.unitSet = set;
  log_.Line("_sortingPretest :%d", run_pretest_);
}

// Builds the mask the erase command takes, with channels in the low four bits and banks in the
// high four. The banks come from channel 0's byte of unitSet, which serves because BuildUnitSet
// gives every channel the same banks: 0x0303 gives 0x33.
void CSortingEngine::SelectAllUnits() {
  uint8_t mask = 0;
  for (int channel = 0; channel < settings_.channels; ++channel) mask |= 1u << channel;
  mask |= static_cast<uint8_t>((result_.unitSet & 0x0F) << 4);
  unit_mask_ = mask;
}

// Picks one unit, such as channel 1 and bank 2 as 0x42, and goes back to block 0, so a caller that
// steps through dies must select the unit before it starts adding to block_base_.
void CSortingEngine::SelectUnit(int channel, int bank) {
  unit_mask_ = static_cast<uint8_t>(1u << channel | 1u << (bank + 4));
  block_base_ = 0;
}

// Tests one unit at a time, and the first failure ends the run. SelectUnit comes first in each
// round, since neither test is told its unit by argument.
bool CSortingEngine::Pretest() {
  log_.Line("[ Sorting Pretest ]");
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      SelectUnit(channel, bank);
      SortingStatusRecord zero{};
      if (!SendStatus(SORTING_STATUS_PRETEST, &zero)) return false;
      log_.Line("[ Sorting retry test ]");
      if (!RetryTestUnit()) return false;
      if (!tlc() && !PretestUnit()) return false;
    }
  }
  log_.EmptyLine();
  return true;
}

// Sends the pattern, runs the table test that fits the level, and sends the pattern again. In
// block mode no table test runs, and the two capacity levels are refused there.
bool CSortingEngine::PretestUnit() {
  if (!SetPattern()) return false;
  const uint8_t level = settings_.sortingLevel;
  if (settings_.sortingMode == SORTING_MODE_BLOCK) {
    if (level == SORTING_LEVEL_FORCE_HALF_CAPACITY || level == SORTING_LEVEL_TLC_AB_CAPACITY) {
      log_.Line("pretest: level %d has no block mode", level);
      return Fail(SORTING_ERROR_SET_TABLE);
    }
  } else {
    bool tables = false;
    switch (level) {
      case SORTING_LEVEL_FORCE_HALF_CAPACITY:
        tables = ForceHalfCapacityTable();
        break;
      case SORTING_LEVEL_TLC_AB_CAPACITY:
        tables = TlcAbCapacityTable();
        break;
      case SORTING_LEVEL_8:
        tables = Level8Table();
        break;
      default:
        // The pretest reads with the unit's read-retry table in force, then leaves the device
        // a cleared table until the run sends its own.
        tables = (!keep_retry_table_ || SetReadRetryMode()) && DisturbancePretest();
        // SetReadRetryMode takes its cue from this flag. It goes back to true whether or not the
        // call succeeds, so the next unit goes through the same steps.
        if (tables && keep_retry_table_) {
          keep_retry_table_ = false;
          tables = SetReadRetryMode();
          keep_retry_table_ = true;
        }
        break;
    }
    if (!tables) return false;
  }
  return SetPattern();
}

// Hands over a pointer to result_ itself, not a copy; the next accepted run clears that member in
// TakeSettings. If the result report fails, the NAND-mode event is not sent.
bool CSortingEngine::Finish() {
  SortingStatusRecord record{};
  record.pointer = &result_;
  if (!SendStatus(SORTING_STATUS_RESULT, &record)) return false;
  if (!SendEvent(SORTING_EVENT_NAND_MODE, nullptr)) return false;
  log_.Line("\n sorting end");
  log_.Line("//%s//", std::string(73, '=').c_str());
  return true;
}

}  // namespace sorting
