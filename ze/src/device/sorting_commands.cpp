// What the sorting event handler asks of CZeDevice: register reads and writes of a chip, and the
// switch back to module NAND.
#include "device/command_units.h"
#include "device/device.h"

namespace ze {

namespace {

// The register record of a sorting request: byte 10 the chip, byte 11 the die and plane. False
// when a field does not fit its nibble or the length has no buffer.
bool RegisterRecordOf(const ZeRegisterAccess& access, ZeNandRegisterRecord* record) {
  if (access.channel > kMaxNibble || access.chip_enable > kMaxNibble || access.die > kMaxNibble ||
      access.plane > kMaxNibble || (access.length != 0 && access.buffer == nullptr)) {
    return false;
  }
  record->target = static_cast<uint8_t>(access.channel | access.chip_enable << 4);
  record->unit = static_cast<uint8_t>(access.plane | access.die << 4);
  record->data = ZeDataRecord{access.length, access.buffer};
  return true;
}

}  // namespace

int CZeDevice::ReadSortingRegister(const ZeRegisterAccess* access) {
  if (access == nullptr) return 1;
  ZeNandRegisterRecord record;
  ZeCommandStatus status;
  if (!RegisterRecordOf(*access, &record) || !nand_.ReadRegister(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_REGISTER_READ);
    return 0;
  }
  return 1;
}

int CZeDevice::WriteSortingRegister(const ZeRegisterAccess* access) {
  if (access == nullptr) return 1;
  ZeNandRegisterRecord record;
  ZeCommandStatus status;
  if (!RegisterRecordOf(*access, &record) || !nand_.WriteRegister(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_REGISTER_WRITE);
    return 0;
  }
  return 1;
}

int CZeDevice::SwitchToNandForSorting() {
  SelectModule("NAND");
  set_module_switch(true);
  if (!SwitchToModuleFirmware()) return 0;
  // The set-up steps run without the host hearing of them.
  const ZeMessageHandler handler = handler_;
  void* const context = handler_context_;
  SetMessageHandler(nullptr, nullptr);
  const int result = ConfigureEcc() && SendFlashParameterBlock() && SendControllerParameters();
  SetMessageHandler(handler, context);
  return result;
}

}  // namespace ze
