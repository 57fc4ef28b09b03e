#pragma once

#include <cstdint>
#include <memory>

#include "device/device.h"
#include "platform/handle_table.h"
#include "ze_api.h"

namespace ze {

// What a device-library handle stands for. The magic word tells an opened handle from one still
// being opened (or a handle object made by other means).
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

// The handles the library has given out and not yet closed. A handle is a value of this table,
// never the object's address: it is looked up before anything is read.
platform::HandleTable<CZeHandle>& Handles();

// The device behind a live handle whose magic word is set, or null for a null, closed, foreign or
// unopened handle. The result keeps the handle's objects alive while the caller holds it, even
// when another thread closes the handle meanwhile.
std::shared_ptr<CZeDevice> DeviceOf(ZE_HANDLE handle);

}  // namespace ze
