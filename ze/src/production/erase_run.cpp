// The erase run of the production classes (ZE_EraseDevice): the controller is set up with the
// production flow's own steps, then the whole flash is erased, its progress reported as
// ZE_MSG_ERASE.
#include <array>

#include "device/production_devices.h"
#include "platform/clock.h"
#include "production/mp_errors.h"
#include "production/run_parameters.h"
#include "vendor_functions.h"

namespace ze {

namespace {

// A TLC flash of type 2 is erased with the spare size and group page type of its erase layout.
constexpr uint8_t kTlcTypeEraseLayout = 2;
constexpr uint16_t kTlcEraseSpareSize = 976;
constexpr uint8_t kTlcEraseGroupPageType = 0;
// The control command that asks whether a full erase is due, and the status byte that says so.
constexpr uint16_t kEraseQueryCode = 128;
constexpr uint8_t kFullEraseDue = 16;
constexpr uint32_t kEraseQuerySettleMs = 1000;

// The steps of the production flow that set the controller up, in its order.
constexpr MpStep kSetUpSteps[] = {
    MpStep::kSwitchToModuleFirmware,
    MpStep::kApplyDieInterleave,
    MpStep::kConfigureEcc,
    MpStep::kSendFlashParameterBlock,
    MpStep::kSendControllerParameters,
    MpStep::kSendScrambleSetting,
};

// The DDR check switches to module NAND; the run's own module comes back after it.
bool ConfirmDdrFlash(CZe210DowngradeDevice& device, uint8_t flash_vendor) {
  const std::array<uint8_t, 4> module = device.current_module();
  const char tag[5] = {static_cast<char>(module[0]), static_cast<char>(module[1]),
                       static_cast<char>(module[2]), static_cast<char>(module[3]), '\0'};
  const bool ddr = device.IsOnfiDdrFlash(flash_vendor);
  device.SelectModule(tag);
  return ddr;
}

}  // namespace

// Mode 0 asks the controller whether a full erase is due and erases fully only then (else one
// erase pass of every block the defect table leaves in use); any other mode erases fully.
// 1 done, 0 failed (the last error names the step where there is a code).
//
// The caller's record is changed in place for a TLC flash of type 2: its spare size becomes 976
// and its group page type 0, and the run works with that record.
int CZe210DowngradeDevice::Erase(const ZeMpParameters* parameters, int mode) {
  if (parameters == nullptr) return 0;
  auto* caller = const_cast<ZeMpParameters*>(parameters);
  if (caller->tlc_type == kTlcTypeEraseLayout) {
    caller->spare_size = kTlcEraseSpareSize;
    caller->group_page_type = kTlcEraseGroupPageType;
  }
  run_ = MpRunState{};
  run_.caller = parameters;
  run_.parameters = *caller;
  if (!SendMessage(ZE_MSG_START, nullptr)) return 0;

  run_.scramble_mode = ScrambleModeOf(run_.parameters);
  set_module_switch(true);
  // Only the ONFI DDR interface is checked here (the production flow also checks Toggle DDR).
  if (run_.parameters.flash_interface == ZE_FLASH_INTERFACE_ONFI_DDR &&
      !ConfirmDdrFlash(*this, run_.parameters.flash_vendor)) {
    set_last_error(mp_error::kNotDdrFlash);
    return 0;
  }
  for (MpStep step : kSetUpSteps) {
    if (!RunStep(step)) {
      RunLog(CMpLog::kHeading, "erase: step %s failed (error 0x%08X)", MpStepName(step),
             last_error());
      return 0;
    }
  }
  // The kinds that keep factory bad columns read them and enable the table before the erase.
  if (register_table_flag() && (!ReadRegisterTable() || !WriteRegisterTable())) return 0;

  if (mode != 0) return FullErase();
  ZeNandResetRecord query;
  query.value = kEraseQueryCode;
  ZeCommandStatus status;
  if (!nand().Reset(drive(), &query, &status)) {
    set_last_error(mp_error::kControlCommand);
    return 0;
  }
  platform::Sleep(kEraseQuerySettleMs);
  uint8_t answer = 0;
  if (!WaitDeviceReady(ZE_MSG_RESET, &answer)) return 0;
  RunLog(CMpLog::kDetail, "erase: the controller answers status 0x%02X (%s)", answer,
         answer == kFullEraseDue ? "full erase" : "erase pass");
  return answer == kFullEraseDue ? FullErase() : EraseAllBlocks();
}

}  // namespace ze
