#pragma once

#include <cstdint>
#include <memory>

#include "device.h"
#include "ze_api.h"

namespace ze {

// What a device-library handle points to. The magic word tells an opened handle from anything
// else the caller may pass.
class CZeHandle {
 public:
  static constexpr uint16_t kMagic = 0x5A45;

  CZeHandle() = default;
  virtual ~CZeHandle() {
    magic = 0;
    device.reset();
  }

  uint16_t magic = 0;
  std::unique_ptr<CZeDevice> device;
};

// The device behind an opened handle, or null when the handle is null or not opened.
inline CZeDevice* DeviceOf(ZE_HANDLE handle) {
  auto* object = static_cast<CZeHandle*>(handle);
  if (object == nullptr || object->magic != CZeHandle::kMagic) return nullptr;
  return object->device.get();
}

}  // namespace ze
