#pragma once

#include <cstdint>
#include <vector>

#include "device/controller_kind.h"

namespace ze {

// The steps of the mass-production flow, in the order the list may hold them.
enum class MpStep : uint8_t {
  kSwitchToModuleFirmware,
  kApplyDieInterleave,
  kConfigureEcc,
  kSendFlashParameterBlock,
  kSendControllerParameters,
  kSendScrambleSetting,
  kRunSortingStep,
  kSendReadRetryTable,
  kScanInitialDefect,
  kSendLdbtTable,
  kEraseAllBlocks,
  kRunPreformat,
  kWriteSystemBlocks,
};

const char* MpStepName(MpStep step);

// What decides the list: the MP and SORT switches, the sorting level 7 (erase only), and the
// channels, chip enables and dies that ask for a second LDBT table and erase pass.
struct StepListSwitches {
  bool mp = false;
  bool sort = false;
  bool level_seven = false;
  uint32_t banks = 0;
  uint32_t dies = 0;
  uint32_t channels = 1;
};

// True when the run ends after the sorting step: no read-retry table, no tables, no boot.
bool EndsAfterSorting(const StepListSwitches& switches);
std::vector<MpStep> BuildStepList(const StepListSwitches& switches);

// The descriptor slots of the PINF page's two lists, by controller kind: list B (ECC block, NFTL
// summary, slot 36, downgrade location; kinds 10 and up also the LBCT location) and list A
// (kinds 10 and up: the control-register-table location). Empty below kind 9.
struct SystemTableWriterLists {
  std::vector<uint8_t> list_a;
  std::vector<uint8_t> list_b;
};
SystemTableWriterLists BuildSystemTableWriterLists(ControllerKind kind);

}  // namespace ze
