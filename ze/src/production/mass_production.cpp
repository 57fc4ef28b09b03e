// The mass-production flow of the production classes (ZE_Preformat): checks and normalisation of
// the caller's records, the MP log, the step list and the final boot.
#include <algorithm>
#include <cstring>
#include <string>

#include "device/production_devices.h"
#include "production/mp_errors.h"
#include "production/mp_messages.h"
#include "production/run_parameters.h"
#include "records/mp_record_checks.h"
#include "support/error_text.h"
#include "support/os_name.h"
#include "support/version_text.h"

namespace ze {

namespace {

// The time-out of each command module during a run, in seconds.
constexpr uint32_t kRunModuleTimeout = 10;
constexpr uint8_t kToggleVendorLow = 3;
constexpr uint8_t kToggleVendorHigh = 4;
constexpr uint8_t kLevelEraseOnly = ZE_SORTING_LEVEL_ERASE_ONLY;

}  // namespace

// Creates the run's log and, when the caller asks for it, its file and header. Needs run_.caller,
// which PrepareRun sets beforehand. A false return means the log object itself could not be
// created.
bool CZe210DowngradeDevice::OpenMpLog() {
  mp_log_ = CMpLog::Create();
  if (mp_log_ == nullptr) return false;
  const ZeMpParameters& p = *run_.caller;
  if ((p.option_bits_b & ZE_MP_OPTION_B_ENGINEER_MODE) != 0) mp_log_->SetEngineerMode(true);
  // Without the write-log option the log object still exists, just with no file, so later calls
  // through mp_log_ remain valid.
  if ((p.option_bits_b & ZE_MP_OPTION_B_WRITE_LOG) == 0) return true;
  const MpLogTime now = local_time_();
  const std::string folder = log_folder_.empty() ? MpLogFolder(LibraryFilesFolder()) : log_folder_;
  // A file that cannot be opened leaves a log that writes nothing; the run goes on.
  mp_log_->CreateFile(folder, MpLogFileName(now, p.port));
  MpLogHeader header;
  GetOsName(&header.os_name);
  GetFileVersionText(LibraryFilePath().c_str(), &header.library_version);
  header.preformat_version = "0.0.0.0";
  header.firmware_path = firmware_path();
  header.start = now;
  WriteMpLogHeader(*mp_log_, header, p);
  return true;
}

// Readies run_ for the step list; returns 1 when the steps may start and 0 otherwise. The order
// matters: the records are checked before they are dereferenced, normalised before they are copied
// into run_, and copied before the buffers are sized from them.
int CZe210DowngradeDevice::PrepareRun(const ZeMpParameters* parameters, const ZeDeviceInfo* info) {
  if (CheckMpRecords(parameters, info) != MpRecordProblem::kNone) return 0;
  // Drops the state of an earlier run. run_.caller has to be set after this, or the reset would
  // erase it before OpenMpLog reads it.
  run_ = MpRunState{};
  run_.caller = parameters;
  // The modules have different types, so the casts give the braced list the single pointer type
  // the loop needs.
  for (ZeCommandModule* module :
       {static_cast<ZeCommandModule*>(&tepf()), static_cast<ZeCommandModule*>(&nand()),
        static_cast<ZeCommandModule*>(&nftl()), static_cast<ZeCommandModule*>(&exec())}) {
    module->set_timeout(kRunModuleTimeout);
  }
  // The caller's records are changed in place, as the station expects of the library. Without a
  // sorting-options record the rules read a zeroed one and write nothing (one plane is forced).
  auto* caller = const_cast<ZeMpParameters*>(parameters);
  const MpNormalisation normalisation = NormaliseMpParameters(*caller, caller->sorting_options);
  run_.pseudo_plane = normalisation.pseudo_plane;
  run_.pages_per_block_forced = normalisation.pages_per_block_forced ? 1 : 0;
  run_.erase_done = 0;

  mp_log_.reset();
  if (!OpenMpLog()) return 0;

  // Comes after the log is opened, because supervisor mode is switched on in the log and forced
  // routing is reported there.
  run_.adv_settings = ParseAdvSettings(*caller);
  if (run_.adv_settings.supervisor_mode()) mp_log_->SetSupervisorMode(true);
  if (run_.adv_settings.force_ce_routing()) {
    SetChipEnableRouting(0, kForcedCeRouting);
    SetChipEnableRouting(1, kForcedCeRouting);
    RunLog(CMpLog::kDetail, "force CE Routing:ch0:%0x, ch1:%0x", chip_enable_routing(0),
           chip_enable_routing(1));
  }

  // Copied only now, so the steps see the normalised values. The copy is shallow:
  // `sorting_options` still points to the caller's record, which has to stay valid while the steps
  // run.
  run_.parameters = *caller;
  run_.info = *info;
  // A host that refuses this message ends the run before the DDR check and the steps, with no
  // error code set here.
  if (!SendMessage(ZE_MSG_START, nullptr)) return 0;

  run_.scramble_mode = ScrambleModeOf(run_.parameters);
  run_.flash_parameter_block.fill(0);
  set_module_switch(true);
  const uint8_t interface = run_.parameters.flash_interface;
  if (interface == ZE_FLASH_INTERFACE_ONFI_DDR || interface == ZE_FLASH_INTERFACE_TOGGLE_DDR) {
    // The DDR check switches to module NAND; the run's own module comes back after it.
    const std::array<uint8_t, 4> module = current_module();
    // The module name is four bytes without a terminator; the fifth character makes it a C string.
    const char tag[5] = {static_cast<char>(module[0]), static_cast<char>(module[1]),
                         static_cast<char>(module[2]), static_cast<char>(module[3]), '\0'};
    const bool ddr = IsOnfiDdrFlash(run_.parameters.flash_vendor);
    SelectModule(tag);
    // Tested only after SelectModule has brought the run's module back, so the failure path does
    // not leave the check's module selected.
    if (!ddr) {
      set_last_error(mp_error::kNotDdrFlash);
      return 0;
    }
  }
  // One entry per page of a block, by the normalised count: 256 pages give 256 entries of 0xFFFF.
  // RunFlowStages releases the list after the steps.
  run_.system_page_list.assign(run_.parameters.pages_per_block, 0xFFFF);
  run_.idbt_buffer.assign(IdbtBufferSize(run_.parameters), 0xFF);
  run_.idbt_cursor = 0;
  run_.writer_lists = BuildSystemTableWriterLists(kind());
  return 1;
}

// Sends each outcome of RunFlowStages through WriteVerdict. `stage` begins as the preparation and
// is rewritten as the run advances, so on failure it names the part that stopped.
int CZe210DowngradeDevice::RunProductionFlow(const ZeMpParameters* parameters,
                                             const ZeDeviceInfo* info) {
  std::string stage = "the run's preparation";
  const int result = RunFlowStages(parameters, info, &stage);
  WriteVerdict(result, stage);
  return result;
}

// Takes the cause from last_error(), so cleanup between a failure and this call must not change
// that code. The longer text stands in for failures that set none.
void CZe210DowngradeDevice::WriteVerdict(int result, const std::string& stage) {
  if (result == 1) {
    RunLog(CMpLog::kHeading, "Result: passed");
    return;
  }
  const std::string cause = FailureLine(
      last_error(),
      "it stopped without an error code (a message the host refused, or the caller's records)");
  RunLog(CMpLog::kHeading, "Result: failed in %s: %s", stage.c_str(), cause.c_str());
}

// Prepares the run, executes the step list built from the record's switches and, unless the list
// ends after sorting, boots the firmware. Returns 1 only when the stages it needed have passed.
int CZe210DowngradeDevice::RunFlowStages(const ZeMpParameters* parameters, const ZeDeviceInfo* info,
                                         std::string* stage) {
  if (!PrepareRun(parameters, info)) return 0;
  StepListSwitches switches;
  switches.mp = run_.parameters.mp_switch != 0;
  switches.sort = run_.parameters.sorting_switch != 0;
  // Without a sorting-options record the switch is off; the null test must stay first, as `level`
  // is read through that pointer.
  switches.level_seven = run_.parameters.sorting_options != nullptr &&
                         run_.parameters.sorting_options->level == kLevelEraseOnly;
  switches.banks = run_.parameters.banks;
  switches.dies = run_.parameters.dies;
  switches.channels = run_.parameters.channels;
  const std::vector<MpStep> steps = BuildStepList(switches);
  bool passed = true;
  // Steps run strictly in list order and the first failure ends the loop. The stage is named
  // before the step starts, so a failing step is the one reported.
  for (MpStep step : steps) {
    *stage = std::string("step ") + MpStepName(step);
    if (!RunStep(step)) {
      RunLog(CMpLog::kHeading, "step %s failed (error 0x%08X)", MpStepName(step), last_error());
      passed = false;
      break;
    }
  }
  // Done before the result is looked at, so a failed run gives the list up too. clear() alone
  // would keep the capacity; shrink_to_fit asks for the memory back.
  run_.system_page_list.clear();
  run_.system_page_list.shrink_to_fit();
  if (!passed) return 0;
  // Such a run counts as passed here, without the done message or the boot.
  if (EndsAfterSorting(switches)) return 1;
  *stage = "the boot after the steps";
  return FinishRun();
}

// Announces completion, then the boot, and only then starts the flash firmware. A refused message
// returns 0 without setting an error code here; a failed start sets kBoot.
int CZe210DowngradeDevice::FinishRun() {
  const MessagePayload done = MpDonePayload(run_.obp_mlc_firmware, run_.preformat_flag);
  if (!SendMessage(ZE_MSG_MP_DONE, done.data())) return 0;
  if (!SendMessage(ZE_MSG_BOOT, nullptr)) return 0;
  RunLog(CMpLog::kHeading, "[ Boot Firmware ]");
  if (!RunTepf(vendor::tepf::kStartFlashFirmware)) {
    set_last_error(mp_error::kBoot);
    return 0;
  }
  return 1;
}

// Maps a step to its method, for this flow and for the erase run's own list. Zero means failure,
// and a value outside the enumeration also ends in 0, so an unknown step stops the run.
int CZe210DowngradeDevice::RunStep(MpStep step) {
  switch (step) {
    case MpStep::kSwitchToModuleFirmware:
      return SwitchToModuleFirmware();
    case MpStep::kApplyDieInterleave:
      return ApplyDieInterleave();
    case MpStep::kConfigureEcc:
      return ConfigureEcc();
    case MpStep::kSendFlashParameterBlock:
      return SendFlashParameterBlock();
    case MpStep::kSendControllerParameters:
      return SendControllerParameters();
    case MpStep::kSendScrambleSetting:
      // When no scramble seed has been set, 0 is sent in its place.
      return SendScrambleSetting(run_.scramble_mode, scramble_seed_.value_or(0), 1);
    case MpStep::kRunSortingStep:
      return RunSortingStep();
    case MpStep::kSendReadRetryTable:
      return SendReadRetryTable();
    case MpStep::kScanInitialDefect:
      return ScanInitialDefectStep();
    case MpStep::kSendLdbtTable:
      return SendLdbtTable();
    case MpStep::kEraseAllBlocks:
      return EraseAllBlocks();
    case MpStep::kRunPreformat:
      return PreformatStep();
    case MpStep::kWriteSystemBlocks:
      return WriteSystemBlocks();
  }
  return 0;
}

// Runs the same defect scan as the production flow's step; a host that refuses the message stops
// it before the scan.
int CZe210DowngradeDevice::ResetDevice() {
  if (!SendMessage(ZE_MSG_RESET, nullptr)) return 0;
  return ScanInitialDefectStep();
}

}  // namespace ze
