// The initial-defect scan step (slot 55) and the IDBT search slot (slot 56): find the IDBT of
// every chip enable; a TLC flash of type 1 that the run did not sort may get its factory defect
// scan first.
#include <algorithm>
#include <cstring>

#include "device/production_devices.h"
#include "idbt/die_interleave.h"
#include "production/mp_errors.h"
#include "production/run_parameters.h"

namespace ze {

namespace {

// Before the factory scan of an unsorted TLC flash only the last blocks are searched: an IDBT
// a sorting run left lies there, and a fresh flash is not read through for nothing.
constexpr uint32_t kUnsortedTlcStartCount = 20;
constexpr uint8_t kFactoryScanMode = 1;
constexpr uint8_t kFactoryScanPattern = 0;
// The sorting options carry the ECC as a sixth of the run's strength (the engine adds 3).
constexpr uint8_t kFactoryScanEccDivisor = 6;

bool FactoryScanAllowed(const ZeMpParameters& p) {
  return p.tlc_type == 1 && p.sorting_switch == 0;
}

const char* SearchFailureText(uint32_t code) {
  switch (code) {
    case mp_error::kIdbtTable:
      return "more than one page-mode chip enable, or the controller refused the LDBT table";
    case mp_error::kEccBlock:
      return "the ECC block with the IDBT's ECC strength was not accepted";
    case mp_error::kIdbtTooManyChipEnables:
      return "more chip enables than an IDBT search holds";
    default:
      return "a command of the search failed";
  }
}

}  // namespace

uint32_t CZe210DowngradeDevice::ChipEnableBlocks() const {
  // The block numbers of a bank as the controller counts them: the sorting put its IDBT in the
  // last ones.
  return TablesGeometry(run_).blocks;
}

int CZe210DowngradeDevice::FindIdbtStep(uint32_t start_count) {
  return FindIdbt(start_count);
}

int CZe210DowngradeDevice::ScanInitialDefectStep() {
  RunLog(CMpLog::kHeading, "[ Scan Initial Defect ]");
  if (!SendMessage(ZE_MSG_RESET, nullptr)) return 0;
  const bool factory_scan = FactoryScanAllowed(run_.parameters);
  int found = FindIdbtStep(factory_scan ? kUnsortedTlcStartCount : ChipEnableBlocks());
  if (found == 1) return 1;
  if (found == -1 && factory_scan) {
    RunLog(CMpLog::kDetail, "IDBT found on %d of %d chip enables in the last %u blocks",
           run_.idbt.chip_enables_found, run_.parameters.channels * TablesGeometry(run_).banks,
           kUnsortedTlcStartCount);
    if (!RunFactoryDefectScan()) return 0;
    found = FindIdbtStep(ChipEnableBlocks());
    if (found == 1) return 1;
  }
  // Every other outcome is a missing IDBT to the caller; the log keeps what stood behind it.
  if (found == 0) {
    const uint32_t cause = last_error();
    RunLog(CMpLog::kHeading, "IDBT search failed: %s (error 0x%08X)", SearchFailureText(cause),
           cause);
  } else if (found == -1) {
    RunLog(CMpLog::kHeading, "IDBT found on %d of %d chip enables%s", run_.idbt.chip_enables_found,
           run_.parameters.channels * TablesGeometry(run_).banks,
           factory_scan ? " after the factory defect scan" : "");
  } else {
    RunLog(CMpLog::kHeading, "IDBT search gave %d", found);
  }
  RunLog(CMpLog::kHeading, "Can't find IDBT");
  set_last_error(mp_error::kIdbtNotFound);
  return 0;
}

int CZe210DowngradeDevice::RunFactoryDefectScan() {
  RunLog(CMpLog::kHeading, "scan factory initialize defective");
  // The scan starts again from the flash the caller described, whatever the search changed
  // (a scan outside a run has only the run's copy).
  if (run_.caller != nullptr) run_.parameters = *run_.caller;
  ZeMpParameters& p = run_.parameters;
  // The chips as they are until ApplyDieInterleave runs again after the scan.
  run_.interleave_factor = 1;
  run_.table_blocks = 0;
  run_.table_dies = 0;
  run_.table_banks = 0;
  run_.scramble_mode = ScrambleModeOf(p);
  p.sorting_switch = 1;
  ZeSortingOptions& options = run_.factory_scan_options;
  if (p.sorting_options != nullptr) {
    std::memcpy(&options, p.sorting_options, sizeof(options));
  } else {
    options = ZeSortingOptions{};
    options.length = sizeof(ZeSortingOptions);
  }
  options.level = ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT;
  options.mode = kFactoryScanMode;
  options.pattern = kFactoryScanPattern;
  options.ecc = static_cast<uint8_t>(run_.run_ecc_bits / kFactoryScanEccDivisor);
  options.setting_byte_3 = run_.info.defect_scan_byte_3;
  options.setting_byte_10 = run_.info.defect_scan_byte_10;
  options.setting_byte_11 = 0;
  options.setting_word_14 = 0;
  options.setting_word_16 = 0;
  p.sorting_options = &options;

  std::vector<MpStep> steps;
  const MpStep parameters[] = {MpStep::kConfigureEcc, MpStep::kSendFlashParameterBlock,
                               MpStep::kSendControllerParameters};
  if (p.die_interleave != 0) {
    // The engine sorts the joined dies: the controller must know the flash before it starts.
    options.die_interleave_scan = 1;
    steps.insert(steps.end(), std::begin(parameters), std::end(parameters));
  }
  steps.insert(steps.end(), {MpStep::kSendScrambleSetting, MpStep::kRunSortingStep,
                             MpStep::kApplyDieInterleave});
  steps.insert(steps.end(), std::begin(parameters), std::end(parameters));
  steps.push_back(MpStep::kSendScrambleSetting);
  for (MpStep step : steps) {
    if (!RunStep(step)) {
      // The step's own code stands: a stopped or failed sorting is not a missing IDBT.
      RunLog(CMpLog::kHeading, "factory defect scan: step %s failed (error 0x%08X)",
             MpStepName(step), last_error());
      return 0;
    }
  }
  // The factory bad columns: the kinds whose register table holds them read it and enable it.
  if (register_table_flag()) {
    if (!ReadRegisterTable() || !WriteRegisterTable()) {
      RunLog(CMpLog::kHeading, "factory defect scan: bad-column table failed (error 0x%08X)",
             last_error());
      return 0;
    }
  }
  return 1;
}

}  // namespace ze
