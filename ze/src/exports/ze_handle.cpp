#include "exports/ze_handle.h"

namespace ze {

namespace {
// The top byte of every device-library handle value.
constexpr uint8_t kHandleFamily = 0x5A;
}  // namespace

platform::HandleTable<CZeHandle>& Handles() {
  static platform::HandleTable<CZeHandle> table(kHandleFamily);
  return table;
}

std::shared_ptr<CZeDevice> DeviceOf(ZE_HANDLE handle) {
  std::shared_ptr<CZeHandle> object = Handles().Find(handle);
  if (object == nullptr || object->magic != CZeHandle::kMagic || !object->device) return nullptr;
  // Shares the handle object's ownership, so the device outlives a close while in use.
  return std::shared_ptr<CZeDevice>(object, object->device.get());
}

}  // namespace ze
