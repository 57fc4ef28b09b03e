// The device side of the sorting events that the page primitives do not cover: where module SORT
// answers, and the chips' raw-mode switch.
#include <optional>

#include "commands/vendor_module_list.h"
#include "device/command_units.h"
#include "device/device.h"
#include "ze_api.h"

namespace ze {

namespace {

constexpr uint8_t kRawModeOn = 1;
constexpr uint8_t kRawModeOff = 0;

}  // namespace

// The inquiry callback leaves its find in `found`, so an answered inquiry without the tag is told
// apart from a failed one; only the first case sets ZE_ERROR_UNKNOWN_MODULE here. `index` is
// written on success alone.
int CZeDevice::FindModuleIndex(const char* tag, uint8_t* index) {
  std::optional<uint8_t> found;
  ZeCommandStatus status;
  const bool answered = inqu().Inquiry(
      drive(),
      [&](const VendorModuleListView* view) {
        if (view == nullptr) return false;
        found = FindModuleTag(*view, tag);
        return true;
      },
      &status);
  if (!answered) {
    RunLog(CMpLog::kHeading, "the inquiry for module %.4s failed", tag);
    return 0;
  }
  if (!found) {
    RunLog(CMpLog::kHeading, "the module list names no module %.4s", tag);
    set_last_error(ZE_ERROR_UNKNOWN_MODULE);
    return 0;
  }
  *index = *found;
  return 1;
}

int CZeDevice::SetChipRawMode(uint8_t channel, uint8_t chip_enable, bool raw) {
  if (channel > kMaxNibble || chip_enable > kMaxNibble) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  // Channel in the low nibble, chip enable in the high one: channel 2 with chip enable 3 gives
  // 0x32, and the switch's address is kRawModeBase + 0x32. The check above keeps either number
  // from spilling into the other's bits.
  const auto target = static_cast<uint8_t>(channel | chip_enable << 4);
  uint8_t value = raw ? kRawModeOn : kRawModeOff;
  ZeNandRawAccessRecord record;
  record.target = target;
  record.write = 1;
  record.address = static_cast<uint16_t>(kRawModeBase + target);
  record.data = ZeDataRecord{1, &value};
  return RawAccess(record);
}

}  // namespace ze
