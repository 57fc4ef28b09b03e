/*
 * Turns the run's switches and flash geometry into the ordered list of production steps, and the
 * controller kind into the descriptor slots of the system tables. It plans only: nothing here
 * talks to the device.
 */
#include "production/step_list.h"

namespace ze {

namespace {
constexpr uint32_t kBanksForSecondPass = 4;
constexpr uint32_t kUnitsForSecondPass = 8;
// One LDBT table carries 8,192 bytes: the IDBT data of four chip enables.
constexpr uint32_t kChipEnablesPerLdbtTable = 4;
}  // namespace

// The switch has no default, so a compiler can warn when a new step lacks a name; "?" answers a
// value outside the enum.
const char* MpStepName(MpStep step) {
  switch (step) {
    case MpStep::kSwitchToModuleFirmware:
      return "SwitchToModuleFirmware";
    case MpStep::kApplyDieInterleave:
      return "ApplyDieInterleave";
    case MpStep::kConfigureEcc:
      return "ConfigureEcc";
    case MpStep::kSendFlashParameterBlock:
      return "SendFlashParameterBlock";
    case MpStep::kSendControllerParameters:
      return "SendControllerParameters";
    case MpStep::kSendScrambleSetting:
      return "SendScrambleSetting";
    case MpStep::kRunSortingStep:
      return "RunSortingStep";
    case MpStep::kSendReadRetryTable:
      return "SendReadRetryTable";
    case MpStep::kScanInitialDefect:
      return "ScanInitialDefect";
    case MpStep::kSendLdbtTable:
      return "SendLdbtTable";
    case MpStep::kEraseAllBlocks:
      return "EraseAllBlocks";
    case MpStep::kRunPreformat:
      return "RunPreformat";
    case MpStep::kWriteSystemBlocks:
      return "WriteSystemBlocks";
  }
  return "?";
}

// Level seven counts only together with sorting; without the sort switch it is ignored.
bool EndsAfterSorting(const StepListSwitches& s) {
  return !s.mp || (s.sort && s.level_seven);
}

std::vector<MpStep> BuildStepList(const StepListSwitches& s) {
  std::vector<MpStep> list = {MpStep::kSwitchToModuleFirmware};
  // Without sorting, the interleaved geometry is set before the parameter steps. With sorting, it
  // waits until the sorting step has run.
  if (s.mp && !s.sort) list.push_back(MpStep::kApplyDieInterleave);
  const MpStep parameters[] = {MpStep::kConfigureEcc, MpStep::kSendFlashParameterBlock,
                               MpStep::kSendControllerParameters, MpStep::kSendScrambleSetting};
  list.insert(list.end(), std::begin(parameters), std::end(parameters));
  if (s.sort) list.push_back(MpStep::kRunSortingStep);
  if (EndsAfterSorting(s)) return list;
  if (s.sort) {
    list.push_back(MpStep::kApplyDieInterleave);
    // The parameter steps run a second time because the geometry has changed since the first.
    list.insert(list.end(), std::begin(parameters), std::end(parameters));
  }
  list.insert(list.end(), {MpStep::kSendReadRetryTable, MpStep::kScanInitialDefect,
                           MpStep::kSendLdbtTable, MpStep::kEraseAllBlocks});
  // The second table also goes out whenever the IDBT data of the chip enables passes one table,
  // so no chip enable's table is left behind (2 channels x 4 banks fill chip enables 4 to 7).
  if (s.banks > kBanksForSecondPass || s.banks * s.dies > kUnitsForSecondPass ||
      s.channels * s.banks > kChipEnablesPerLdbtTable) {
    // The same two values are repeated, so the list itself does not tell which table a step sends.
    // One channel, 4 banks and 2 dies stay at one pass (4, 8 and 4 pass no limit); 3 dies make 12
    // units and add the second.
    list.insert(list.end(), {MpStep::kSendLdbtTable, MpStep::kEraseAllBlocks});
  }
  list.insert(list.end(), {MpStep::kRunPreformat, MpStep::kWriteSystemBlocks});
  return list;
}

// The thresholds add up: kind 9 gets 31, 32, 36 and 58 in list B, and kind 10 also gets 59 at its
// end and 49 in list A.
SystemTableWriterLists BuildSystemTableWriterLists(ControllerKind kind) {
  SystemTableWriterLists lists;
  const auto k = static_cast<uint8_t>(kind);
  if (k >= static_cast<uint8_t>(ControllerKind::kUnassigned)) lists.list_b = {31, 32, 36, 58};
  if (k >= static_cast<uint8_t>(ControllerKind::kZe270)) {
    lists.list_a = {49};
    lists.list_b.push_back(59);
  }
  return lists;
}

}  // namespace ze
