/*
 * Runs a short production flow as a list of steps chosen from the caller's parameters, and serves
 * two descriptors from buffers held in the object. A run first replaces the old run state, then
 * clears the descriptors, then builds the list, since the list depends on the switches just
 * copied. The steps work on that shared run state, and the flash descriptor is put together from
 * it only when asked for. How the run ends is judged by the slot of the step that stopped it.
 */
#include "device/ze210_device.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "sorting/sorting_step_context.h"

namespace ze {

namespace {

constexpr uint8_t kNftlSummarySlot = 32;
constexpr uint8_t kFlashDescriptorSlot = 35;
constexpr uint8_t kExtraStepSlot = 24;
// The head of the type-4 descriptor: type, length and ten bytes of the controller's layout.
constexpr uint8_t kFlashDescriptorHead[] = {4, 166, 12, 17, 16, 50, 84, 118, 16, 50, 84, 118};
static_assert(kFlashDescriptorHead[1] == CZe210Device::kFlashDescriptorSize);

}  // namespace

CZe210Device::CZe210Device(HANDLE drive) : CZeDevice(drive) {
  ClearDescriptors();
}

void CZe210Device::ClearDescriptors() {
  descriptor_area_.fill(0);
  nftl_summary_.fill(0);
  nftl_summary_[0] = 1;
  nftl_summary_[1] = kNftlSummarySize;
  flash_descriptor_.fill(0);
}

// Must read in the same byte order as set_information_block writes: block 0x0102 is held as 01 02
// when big-endian and as 02 01 otherwise.
uint16_t CZe210Device::information_block() const {
  const uint8_t* at = &nftl_summary_[kInformationBlockOffset];
  return big_endian_values() ? platform::GetBe16(at) : platform::GetLe16(at);
}

void CZe210Device::set_information_block(uint16_t block) {
  uint8_t* at = &nftl_summary_[kInformationBlockOffset];
  if (big_endian_values()) {
    platform::PutBe16(at, block);
  } else {
    platform::PutLe16(at, block);
  }
}

// The pointer handed out leads into this object's own arrays, so it must not outlive the object,
// and a later run changes the bytes behind it.
bool CZe210Device::Descriptor(uint8_t slot, DescriptorOut* out) {
  if (out == nullptr) return false;
  if (slot == kNftlSummarySlot) {
    *out = DescriptorOut{static_cast<uint8_t>(nftl_summary_.size()), nftl_summary_.data()};
    return true;
  }
  if (slot == kFlashDescriptorSlot) {
    static_assert(kFlashDescriptorSize == MpRunState::kFlashParameterBlockSize);
    // The whole block is copied first and its first 12 bytes are then overwritten by the fixed
    // head; in the other order the copy would wipe the head out.
    flash_descriptor_ = run_.flash_parameter_block;
    std::copy(std::begin(kFlashDescriptorHead), std::end(kFlashDescriptorHead),
              flash_descriptor_.begin());
    *out = DescriptorOut{static_cast<uint8_t>(flash_descriptor_.size()), flash_descriptor_.data()};
    return true;
  }
  return CZeDevice::Descriptor(slot, out);
}

int CZe210Device::RunNormalSortingStep() {
  return RunSortingStepOf(*this);
}

std::vector<StepRecord> CZe210Device::BuildShortFlow() {
  // List order decides what runs when, not the slot numbers: slot 26 comes second. With both
  // switches off the list has these five steps, with sorting alone six, with MP alone nine, with
  // both ten.
  std::vector<StepRecord> steps = {
      {17, "SwitchToModuleFirmware", [this] { return SwitchToModuleFirmware(); }},
      {26, "QueryDeviceMap", [this] { return QueryDeviceMap(); }},
      {18, "ConfigureEcc", [this] { return ConfigureEcc(); }},
      {19, "SendFlashParameterBlock", [this] { return SendFlashParameterBlock(); }},
      {20, "SendControllerParameters", [this] { return SendControllerParameters(); }},
  };
  const ZeMpParameters& p = run_.parameters;
  if (p.sorting_switch != 0) {
    steps.push_back(
        {StepRecord::kSortingStepSlot, "Sorting", [this] { return RunNormalSortingStep(); }});
  }
  if (p.mp_switch != 0) {
    steps.push_back({21, "ResetDevice", [this] { return ResetDevice(); }});
    steps.push_back({22, "EraseAllBlocks", [this] { return EraseAllBlocks(); }});
    // ExtraStep answers 0 in this class, so the step after it is reached only if a derived class
    // overrides it with a nonzero answer.
    steps.push_back({kExtraStepSlot, "ExtraStep", [this] { return ExtraStep(); }});
    steps.push_back({25, "WriteInfoPages", [this] { return WriteInfoPages(); }});
  }
  return steps;
}

int CZe210Device::RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info) {
  // Both refusals come before any state is touched, so the previous run's data and the last error
  // stay as they were.
  if (parameters == nullptr || info == nullptr) return 0;
  if (parameters->sorting_switch != 0 && parameters->sorting_options == nullptr) return 0;
  run_ = MpRunState{};
  // Keeps the caller's pointer beside the copy made next, so the caller's structure has to stay
  // alive while the run may use it.
  run_.caller = parameters;
  run_.parameters = *parameters;
  run_.info = *info;
  section_mask_ = kSectionMask;
  // This also sets the information block back to 0, as its two bytes lie inside the cleared
  // summary.
  ClearDescriptors();
  descriptor_list_a_.assign(std::begin(kDescriptorListA), std::end(kDescriptorListA));
  descriptor_list_b_.assign(std::begin(kDescriptorListB), std::end(kDescriptorListB));
  step_list_ = BuildShortFlow();
  size_t stopped = 0;
  if (RunStepList(step_list_, &stopped)) return 1;
  const StepRecord& step = step_list_[stopped];
  // Slot 24 of this class is an empty operation that ends the flow: a planned stop.
  if (step.slot == kExtraStepSlot) return 1;
  RunLog(CMpLog::kHeading, "step %s failed (error 0x%08X)", step.name, last_error());
  return 0;
}

}  // namespace ze
