/*
 * Turns a controller kind into a new device object that the caller owns, with one switch for
 * normal opening and one for production opening. The two cover different sets of kinds, and a kind
 * without a case gives null, so the result needs a check before use.
 */
#include "device/device_factory.h"

#include "device/production_devices.h"
#include "device/ze210_device.h"

namespace ze {

// A null here does not rule out production opening: kZe260 falls to the default, yet
// MakeProductionDevice builds an object for it.
std::unique_ptr<CZeDevice> MakeNormalDevice(ControllerKind kind, HANDLE drive) {
  switch (kind) {
    case ControllerKind::kZe210:
    case ControllerKind::kZe210D:
    case ControllerKind::kZe210E:
      return std::make_unique<CZe210Device>(drive);
    default:
      return nullptr;
  }
}

std::unique_ptr<CZeDevice> MakeProductionDevice(ControllerKind kind, HANDLE drive) {
  switch (kind) {
    case ControllerKind::kZe210:
    case ControllerKind::kZe210D:
    case ControllerKind::kZe210E:
      return std::make_unique<CZe210DowngradeDevice>(drive);
    case ControllerKind::kZe260:
      return std::make_unique<CZe260DowngradeDevice>(drive);
    case ControllerKind::kZe230:
      return std::make_unique<CZe230DowngradeDevice>(drive);
    case ControllerKind::kZe260En:
      return std::make_unique<CZe260EnDowngradeDevice>(drive);
    case ControllerKind::kZe270:
      return std::make_unique<CZe270DowngradeDevice>(drive);
    case ControllerKind::kZe170:
      return std::make_unique<CZe170DowngradeDevice>(drive);
    default:
      return nullptr;
  }
}

}  // namespace ze
