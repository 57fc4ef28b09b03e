#pragma once

#include <memory>

#include "device/controller_kind.h"
#include "device/device.h"

namespace ze {

// The class a kind opens with: the normal class (ZE_OpenDevice) or the production class
// (ZE_OpenDowngradeDevice); null for a kind that has none.
std::unique_ptr<CZeDevice> MakeNormalDevice(ControllerKind kind, HANDLE drive);
std::unique_ptr<CZeDevice> MakeProductionDevice(ControllerKind kind, HANDLE drive);

}  // namespace ze
