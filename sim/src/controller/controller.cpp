/*
 * Routes one command block to the code that answers it. A vendor block is narrowed down in steps:
 * its length, the module list of the current state, the functions that module offers there, and
 * the direction of the data; only then does the handler from kFunctions run. Other blocks reach
 * the standard commands only in the booted state. Each refusal returns before a handler runs, so a
 * refused command changes nothing in the controller. Handlers get the controller's members through
 * a CommandContext, and the table is checked against the offers at compile time.
 */
#include "controller.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "command_context.h"
#include "module_functions.h"
#include "module_offers.h"
#include "sim/device_choices.h"
#include "vendor_functions.h"

namespace sim {

namespace {

// Who carries out each (module, function) that some state offers.
struct FunctionEntry {
  std::string_view tag;
  uint8_t function;
  // Checked against the host's direction before run is called; kEither passes with both
  // directions, and kNone makes the handler see no data.
  DataPhase phase;
  ModuleFunction run;
};

// Looked up by tag and function together, and the first match wins, so a second row for the same
// pair would never run. Being listed here does not make a function reachable: the current state's
// module list must offer it too.
constexpr FunctionEntry kFunctions[] = {
    {vendor::inqu::kTag, vendor::inqu::kInquiry, DataPhase::kIn, &AnswerInquiry},
    {vendor::tepf::kTag, vendor::tepf::kSwitch, DataPhase::kNone, &AnswerTepfSwitch},
    {vendor::nftl::kTag, vendor::nftl::kQuery, DataPhase::kIn, &AnswerNftlState},
    {vendor::nftl::kTag, vendor::nftl::kVersion, DataPhase::kIn, &AnswerNftlVersion},
    {vendor::exec::kTag, vendor::exec::kDownload, DataPhase::kOut, &AnswerExecDownload},
    {vendor::nand::kTag, vendor::nand::kErase, DataPhase::kNone, &AnswerNandErase},
    {vendor::nand::kTag, vendor::nand::kMapQuery, DataPhase::kIn, &AnswerNandMapQuery},
    {vendor::nand::kTag, vendor::nand::kConfiguration, DataPhase::kEither, &AnswerNandSetup},
    {vendor::nand::kTag, vendor::nand::kRawAccess, DataPhase::kEither, &AnswerNandRawAccess},
    {vendor::nand::kTag, vendor::nand::kReset, DataPhase::kIn, &AnswerNandControl},
    {vendor::nand::kTag, vendor::nand::kStatus, DataPhase::kIn, &AnswerNandStatus},
    {vendor::nand::kTag, vendor::nand::kPageRead, DataPhase::kIn, &AnswerNandPageRead},
    {vendor::nand::kTag, vendor::nand::kPageWrite, DataPhase::kOut, &AnswerNandPageWrite},
    {vendor::nand::kTag, vendor::nand::kParameterPage, DataPhase::kIn, &AnswerNandParameterPage},
    {vendor::nand::kTag, vendor::nand::kConfigurationRead, DataPhase::kIn,
     &AnswerNandConfigurationRead},
    {vendor::nand::kTag, vendor::nand::kFeatureWrite, DataPhase::kOut, &AnswerNandFeatureWrite},
    {vendor::nand::kTag, vendor::nand::kFeatureRead, DataPhase::kIn, &AnswerNandFeatureRead},
    {vendor::nand::kTag, vendor::nand::kRegisterWrite, DataPhase::kOut, &AnswerNandRegisterWrite},
    {vendor::nand::kTag, vendor::nand::kRegisterRead, DataPhase::kIn, &AnswerNandRegisterRead},
    {vendor::nand::kTag, vendor::nand::kTableUpload, DataPhase::kOut, &AnswerNandTableUpload},
    {vendor::nand::kTag, vendor::nand::kRetryTableUpload, DataPhase::kOut,
     &AnswerNandRetryTableUpload},
    {vendor::sort::kTag, vendor::sort::kSortingOperation, DataPhase::kIn, &AnswerSortingOperation},
    {vendor::sort::kTag, vendor::sort::kGetParameter, DataPhase::kIn, &AnswerSortGetParameter},
    {vendor::sort::kTag, vendor::sort::kControl, DataPhase::kNone, &AnswerSortControl},
    {vendor::sort::kTag, vendor::sort::kSetParameter, DataPhase::kOut, &AnswerSortSetParameter},
    {vendor::sort::kTag, vendor::sort::kSetPattern, DataPhase::kOut, &AnswerSortSetPattern},
    {vendor::sort::kTag, vendor::sort::kGetResult, DataPhase::kIn, &AnswerSortGetResult},
    {vendor::sort::kTag, vendor::sort::kReadyCheck, DataPhase::kIn, &AnswerSortReadyCheck},
    {vendor::sort::kTag, vendor::sort::kSetTable, DataPhase::kOut, &AnswerSortSetTable},
    {vendor::sort::kTag, vendor::sort::kGetVersion, DataPhase::kIn, &AnswerSortVersion},
    {vendor::sort::kTag, vendor::sort::kSortingOperationBadColumn, DataPhase::kIn,
     &AnswerSortBadColumnMode},
    {vendor::sort::kTag, vendor::sort::kFullRead, DataPhase::kIn, &AnswerSortFullRead},
    {vendor::sort::kTag, vendor::sort::kScanInitDefect, DataPhase::kIn, &AnswerSortScanInitDefect},
    {vendor::sort::kTag, vendor::sort::kSetBadColumn, DataPhase::kOut, &AnswerSortSetBadColumn},
    {vendor::sort::kTag, vendor::sort::kGetBadColumn, DataPhase::kIn, &AnswerSortGetBadColumn},
    {vendor::pm::kTag, vendor::pm::kWriteSectors, DataPhase::kOut, &AnswerPmWriteSectors},
    {vendor::pm::kTag, vendor::pm::kReadTable, DataPhase::kIn, &AnswerPmReadTable},
    {vendor::pm::kTag, vendor::pm::kWriteEntries, DataPhase::kOut, &AnswerPmWriteEntries},
    {vendor::pm::kTag, vendor::pm::kReadSectors, DataPhase::kIn, &AnswerPmReadSectors},
    {vendor::pm::kTag, vendor::pm::kCapability, DataPhase::kIn, &AnswerPmCapability},
    {vendor::pm::kTag, vendor::pm::kSeed, DataPhase::kIn, &AnswerPmSeed},
    {vendor::pm::kTag, vendor::pm::kUnlock, DataPhase::kOut, &AnswerPmUnlock},
    {vendor::mpsv::kTag, vendor::mpsv::kTiming, DataPhase::kIn, &AnswerMpsvTiming},
    {vendor::mpsv::kTag, vendor::mpsv::kParameters, DataPhase::kOut, &AnswerMpsvParameters},
    {vendor::mpsv::kTag, vendor::mpsv::kErase, DataPhase::kNone, &AnswerMpsvErase},
    {vendor::mpsv::kTag, vendor::mpsv::kWriteBlock, DataPhase::kOut, &AnswerMpsvProgram},
    {vendor::mpsv::kTag, vendor::mpsv::kReadBlock, DataPhase::kIn, &AnswerMpsvRead},
    {vendor::ledc::kTag, vendor::ledc::kLedState, DataPhase::kNone, &AnswerLedState},
};

// Being constexpr, the same search serves the compile-time check and the dispatch, so the two
// cannot disagree. The result points into the static table and is null when no row has the pair.
constexpr const FunctionEntry* FindFunction(std::string_view tag, uint8_t function) {
  for (const FunctionEntry& entry : kFunctions) {
    if (entry.tag == tag && entry.function == function) return &entry;
  }
  return nullptr;
}

// An offer with an empty function list passes, since there is nothing to look up.
constexpr bool OffersAreCarriedOut(const choice::ModuleOffer& offer) {
  for (uint8_t function : offer.functions) {
    if (FindFunction(offer.tag, function) == nullptr) return false;
  }
  return true;
}

// The states are written out by hand, so a new ControllerState is covered only once it is added to
// this loop. The test firmware, the LED modules and the inquiry offer are separate constants and
// are checked on their own.
constexpr bool EveryOfferIsCarriedOut() {
  for (ControllerState state : {ControllerState::kBootCode, ControllerState::kExecuteFirmware,
                                ControllerState::kSortingFirmware, ControllerState::kBooted}) {
    for (const choice::ModuleOffer& offer : choice::ModulesOf(state)) {
      if (!OffersAreCarriedOut(offer)) return false;
    }
  }
  for (const choice::ModuleOffer& offer : choice::kTestFirmwareModules) {
    if (!OffersAreCarriedOut(offer)) return false;
  }
  for (const choice::ModuleOffer& offer : choice::kLedModules) {
    if (!OffersAreCarriedOut(offer)) return false;
  }
  return OffersAreCarriedOut(choice::kInquiryEverywhere);
}
// The check runs one way: offering a function without a row in kFunctions stops the build, while a
// row that no list offers still compiles.
static_assert(EveryOfferIsCarriedOut(), "a state offers a function that no module carries out");

// Makes a std::string of the name so that it can be joined with + in the messages below.
std::string StateName(ControllerState state) {
  return std::string(ControllerStateName(state));
}

}  // namespace

Answer Controller::Execute(const CommandBlock& block, platform::DataDirection direction,
                           std::span<uint8_t> data) {
  if (block.IsVendorCommand()) return ExecuteVendorCommand(block, direction, data);
  // Only the firmware on the flash presents the disk.
  if (state_ != ControllerState::kBooted) {
    return RefuseOperationCode(std::string("a standard command in the ") + StateName(state_) +
                               " state: only the booted firmware presents a disk");
  }
  // Standard commands get the whole data span and the direction as the host gave them; no phase
  // check is made here as it is for vendor functions. The session goes in by address, so what a
  // handler changes in it is still there at the next command.
  CommandContext command{config_, state_, execute_, block, data, nand_, direction, blocks_, &pm_};
  return AnswerStandardCommand(command);
}

Answer Controller::ExecuteVendorCommand(const CommandBlock& block,
                                        platform::DataDirection direction,
                                        std::span<uint8_t> data) {
  // Must come before the tag, index and function code are read, as they need a whole block. The
  // field reported is the block's size, which is the offset of the first absent byte: a block of
  // 12 bytes holds offsets 0 to 11 and is refused at 12.
  if (!block.IsComplete()) {
    return RefuseField(
        block.bytes().size(),
        "a vendor block of " + std::to_string(block.bytes().size()) + " bytes, not 16");
  }
  const std::string tag = block.tag();
  const uint8_t index = block.module_index();
  // Built anew for each command, so it follows a change of state or of the downloaded execute
  // modules. The module pointer below may point into this vector, which therefore must stay
  // unchanged until the function check is done.
  std::vector<choice::ModuleOffer> list = ModuleOffers(config_, state_, execute_);

  const choice::ModuleOffer* module = nullptr;
  // Tag and index must agree. The bound is tested first: with three modules listed, index 3 fails
  // here without reading the list.
  if (index < list.size() && list[index].tag == tag) {
    module = &list[index];
  } else if (tag == choice::kInquiryEverywhere.tag && index == choice::kInquiryEverywhereIndex) {
    // Reached when the list does not have the inquiry module at this index, so inquiry answers at
    // its fixed index whatever the state lists.
    module = &choice::kInquiryEverywhere;
  } else {
    // Decides which field takes the blame. A tag that is known but at the wrong place is refused
    // at the index field, an unknown tag at the tag field. The inquiry tag counts as known even if
    // the list lacks it, because it can be reached at its own index.
    bool listed = tag == choice::kInquiryEverywhere.tag ||
                  std::any_of(list.begin(), list.end(),
                              [&](const choice::ModuleOffer& offer) { return offer.tag == tag; });
    return RefuseField(
        listed ? choice::kFieldModuleIndex : choice::kFieldModuleTag,
        listed ? "module " + tag + " is not at index " + std::to_string(index) + " of the " +
                     StateName(state_) + " state's list"
               : "module " + tag + " is not in the " + StateName(state_) + " state's module list");
  }

  const uint8_t function = block.function_code();
  // Tests the offer of this state and not kFunctions, so a function that has a handler but is
  // offered only in another state is refused here.
  if (std::find(module->functions.begin(), module->functions.end(), function) ==
      module->functions.end()) {
    return RefuseField(choice::kFieldFunctionCode, "module " + tag + " does not answer function " +
                                                       std::to_string(function) + " in the " +
                                                       StateName(state_) + " state");
  }
  // Never null: the static_assert above pairs every offered function with its entry.
  const FunctionEntry* entry = FindFunction(tag, function);
  if (entry == nullptr) return RefuseField(choice::kFieldFunctionCode);

  // An empty transfer passes whatever its direction, since no data can go the wrong way. For a kIn
  // function, 512 bytes sent with kOut end in the OS error, while 0 bytes with kOut go on to the
  // handler.
  if (entry->phase == DataPhase::kIn && !data.empty() &&
      direction != platform::DataDirection::kIn) {
    return OsError(choice::kWrongDirectionOsError);
  }
  if (entry->phase == DataPhase::kOut && !data.empty() &&
      direction != platform::DataDirection::kOut) {
    return OsError(choice::kWrongDirectionOsError);
  }
  // A function without a data phase gets an empty span even when the host passed a buffer, so its
  // handler can neither read nor fill it.
  const std::span<uint8_t> phase = entry->phase == DataPhase::kNone ? std::span<uint8_t>() : data;
  CommandContext command{config_, state_, execute_, block, phase, nand_, direction, blocks_, &pm_};
  return entry->run(command);
}

}  // namespace sim
