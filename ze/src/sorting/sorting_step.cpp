// The sorting step of the production flow: one run of the sorting library over the drive's flash,
// with the library's page operations served by sorting_events.cpp and its progress handed on to
// the host from here.
#include <cstring>

#include "device/production_devices.h"
#include "production/mp_errors.h"
#include "sorting/sorting_settings.h"
#include "sorting/sorting_step_context.h"
#include "sorting_api.h"

namespace ze {

namespace {

enum class SortingOutcome {
  kDone,
  // The library ran and refused; the context holds its error.
  kSortingFailed,
  // The step failed before the library ran; the last error says why where there is a code.
  kNotStarted,
};

void StepLog(CZeDevice& device, const char* format, auto... values) {
  if (CMpLog* log = device.mp_log()) log->Printf(CMpLog::kDetail, format, values...);
}

SortingOutcome RunSorting(SortingStepContext& context) {
  CZeDevice& device = *context.device;
  const MpRunState& run = device.run_state();
  const ZeMpParameters& p = run.parameters;
  // The ECC calculation of the run's strength (ConfigureEcc) gave the parity; without one the
  // library cannot lay out a page.
  if (run.parity_size == 0) {
    StepLog(device, "sorting: no ECC parity size for the run's ECC strength");
    return SortingOutcome::kNotStarted;
  }
  SortingLogHolder log_holder{};
  if (device.mp_log() != nullptr) log_holder.handle = device.mp_log()->handle();

  SortingSettingsInputs inputs;
  inputs.parameters = &p;
  inputs.options = p.sorting_options;
  inputs.adv_settings = run.adv_settings;
  inputs.pseudo_plane = run.pseudo_plane;
  inputs.parity_size = run.parity_size;
  inputs.ecc_bits = run.run_ecc_bits;
  // The kinds whose register table holds the factory bad columns sort with them.
  inputs.bad_column_switch = device.register_table_flag();
  inputs.stop_word = StopWordOf(p);
  inputs.log_object = device.mp_log() != nullptr ? &log_holder : nullptr;
  SortingSettings settings;
  switch (FillSortingSettings(inputs, &settings)) {
    case SortingSettingsProblem::kNone:
      break;
    case SortingSettingsProblem::kNoRecords:
      StepLog(device, "sorting: no sorting options in the run's parameters");
      return SortingOutcome::kNotStarted;
    case SortingSettingsProblem::kDiesBecomeZero:
      StepLog(device,
              "sorting: die interleave leaves no die per table unit (ch:%d, bank:%d, dies:%d)",
              p.channels, p.banks, p.dies);
      device.set_last_error(mp_error::kDieInterleaveGeometry);
      return SortingOutcome::kNotStarted;
    case SortingSettingsProblem::kTableBlocksTooLarge:
      StepLog(device, "sorting: die interleave makes more than 65535 table blocks (blocks:%d)",
              p.blocks_per_die);
      device.set_last_error(mp_error::kDieInterleaveGeometry);
      return SortingOutcome::kNotStarted;
  }

  SORTING_HANDLE engine = SortingInitialize(device.drive());
  if (engine == nullptr) {
    StepLog(device, "sorting: the sorting engine could not be created");
    return SortingOutcome::kSortingFailed;
  }
  SortingRegisterEventFunction(engine, OnSortingEvent, &context);
  SortingRegisterStatusFunction(engine, OnSortingStatus, &context);
  SortingLogFileEnable(engine, 1);
  const int result = SortingFlash(engine, &settings);
  if (result == 0) context.sorting_error = SortingGetLastError(engine);
  // The result record is not used further; its size field stays 0.
  SortingResult sorting_result{};
  SortingGetResult(engine, &sorting_result);
  SortingDestroy(engine);
  return result != 0 ? SortingOutcome::kDone : SortingOutcome::kSortingFailed;
}

}  // namespace

int OnSortingStatus(int code, void* record, void* context) {
  auto* step = static_cast<SortingStepContext*>(context);
  if (step == nullptr || step->device == nullptr || !step->device->has_message_handler()) return 0;
  if (step->status_switch == 0) return 1;
  // With MP on the run finds the IDBT itself afterwards; the host hears of it from that search.
  if (code == SORTING_STATUS_IDBT_RESULT && step->device->run_parameters().mp_switch != 0) return 1;
  SortingStatusRecord copy{};
  if (record != nullptr) std::memcpy(&copy, record, sizeof(copy));
  // The library goes on whatever the host answers: it stops only through the stop word.
  step->device->SendMessage(code, &copy);
  return 1;
}

int RunSortingStepOf(CZeDevice& device) {
  SortingStepContext context;
  context.device = &device;
  context.status_switch = device.sorting_status_switch();
  switch (RunSorting(context)) {
    case SortingOutcome::kDone:
      return 1;
    case SortingOutcome::kSortingFailed:
      device.set_last_error(
          mp_error::SortingErrorCode(static_cast<uint32_t>(context.sorting_error)));
      if (CMpLog* log = device.mp_log()) {
        log->Printf(CMpLog::kHeading, "sorting failed, sorting error %d", context.sorting_error);
      }
      return 0;
    case SortingOutcome::kNotStarted:
      return 0;
  }
  return 0;
}

int CZe210DowngradeDevice::RunSortingStep() {
  return RunSortingStepOf(*this);
}

}  // namespace ze
