// The exported functions: each looks its handle up, then calls one member of the device object.
#include <cstring>
#include <memory>

#include "device/device_factory.h"
#include "device/inquiry.h"
#include "exports/ze_handle.h"
#include "ze_api.h"

namespace {

using ze::CZeDevice;
using ze::CZeHandle;
using ze::DeviceOf;

using DeviceMaker = std::unique_ptr<CZeDevice> (*)(ze::ControllerKind, HANDLE);

// Returns null for a null drive or when the maker has no device for the kind; in both cases
// nothing has entered the handle table.
ZE_HANDLE OpenWith(HANDLE drive, DeviceMaker make) {
  if (drive == nullptr) return nullptr;
  auto handle = std::make_shared<CZeHandle>();
  ze::ControllerKind kind;
  {
    // A temporary inquiry learns the kind; a failed or foreign inquiry leaves kind 0.
    ze::CZeInquiry probe(drive);
    probe.InquireOnce();
    kind = probe.kind();
  }
  handle->device = make(kind, drive);
  if (!handle->device) return nullptr;
  // The probe's identification went away with the probe, so the real device must inquire for
  // itself. The outcome is not reported, and the handle is given out even if this second inquiry
  // fails.
  handle->device->InquireOnce();
  // Set last, because DeviceOf refuses a handle object without this word.
  handle->magic = CZeHandle::kMagic;
  return ze::Handles().Add(std::move(handle));  // live until ZE_CloseDevice
}

}  // namespace

extern "C" {

ZE_HANDLE ZE_OpenDevice(HANDLE drive) {
  return OpenWith(drive, ze::MakeNormalDevice);
}

ZE_HANDLE ZE_OpenDowngradeDevice(HANDLE drive) {
  return OpenWith(drive, ze::MakeProductionDevice);
}

BOOL ZE_CloseDevice(ZE_HANDLE handle) {
  if (DeviceOf(handle) == nullptr) return 0;
  // Of two closes at once only one takes the handle out; a call still in flight on another
  // thread keeps the objects until it returns.
  return ze::Handles().Remove(handle) != nullptr ? 1 : 0;
}

uint32_t ZE_GetLastError(ZE_HANDLE handle) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  // A handle that is not live also gives 0, the same value a new device has before any error.
  return device == nullptr ? 0 : device->last_error();
}

// As in the other calls here, the local shared pointer keeps the device alive until the call
// returns, even if another thread closes the handle.
BOOL ZE_SetFirmwareFilePath(ZE_HANDLE handle, const char* path) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->SetFirmwarePath(path);
}

BOOL ZE_Inquiry(ZE_HANDLE handle, ZeInquiryInfo* out) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  // The handle and the output pointer are tested first, so a bad argument costs no inquiry. When
  // all three attempts fail the call has spent at least 300 ms in pauses, and the output is left
  // untouched.
  if (device == nullptr || out == nullptr || !device->InquireWithRetry()) return 0;
  const ze::Identification& id = device->identification();
  std::memcpy(out->id, id.id, sizeof(out->id));
  out->vendor_length = static_cast<uint8_t>(id.vendor.size());
  // The text pointers lead into the device's own strings. The caller must copy the bytes before
  // the next inquiry on this handle or before closing it, either of which can change or free them.
  out->vendor = id.vendor.data();
  out->model_length = static_cast<uint8_t>(id.model.size());
  out->model = id.model.data();
  out->trailing_length = static_cast<uint8_t>(id.trailing.size());
  out->trailing = id.trailing.data();
  return 1;
}

BOOL ZE_GetDeviceMap(ZE_HANDLE handle, ZeDeviceMapCallback fn, void* user) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->GetDeviceMap(fn, user);
}

BOOL ZE_BootFirmware(ZE_HANDLE handle) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->BootFirmware();
}

BOOL ZE_ExecuteFileDisable(ZE_HANDLE handle, BOOL disable) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  if (device == nullptr) return 0;
  // The sense is turned round: disable 0 switches file execution on, any other value switches it
  // off.
  device->SetExecuteFile(disable == 0);
  return 1;
}

BOOL ZE_Preformat(ZE_HANDLE handle, const ZeMpParameters* parameters,
                  const ZeDeviceInfo* device_info) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  // Which flow runs was settled when the handle was opened, by the maker used there. The device's
  // result is passed on as it is.
  return device == nullptr ? 0 : device->RunProductionFlow(parameters, device_info);
}

BOOL ZE_RegisterDeviceMessageHandler(ZE_HANDLE handle, ZeMessageHandler fn, void* context) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  if (device == nullptr) return 0;
  // The context pointer is kept with the handler, so it must stay valid until another handler is
  // set or the device is gone.
  device->SetMessageHandler(fn, context);
  return 1;
}

BOOL ZE_IsONFIDDRFlash(ZE_HANDLE handle, int flash_type) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->IsOnfiDdrFlash(flash_type);
}

BOOL ZE_GetNFTLVersion(ZE_HANDLE handle, uint32_t* out) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->GetNftlVersion(out);
}

BOOL ZE_EraseDevice(ZE_HANDLE handle, const ZeMpParameters* parameters, int mode) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device == nullptr ? 0 : device->Erase(parameters, mode);
}

// A result of 0 can mean a handle that is not live or a refusal by the device.
BOOL ZE_SetCERouter(ZE_HANDLE handle, int channel, uint32_t routing) {
  const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
  return device != nullptr && device->SetChipEnableRouting(channel, routing);
}

}  // extern "C"
