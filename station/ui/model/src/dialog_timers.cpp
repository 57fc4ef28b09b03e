#include "station/ui/dialog_interfaces.h"

#include <algorithm>

namespace station::ui {

void ArmAutoTimer(IDialogHost& host, uint32_t id, uint32_t seconds) {
  const uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
  host.SetTimer(id, static_cast<uint32_t>(std::clamp<uint64_t>(ms, kAutoTimerFloorMs, UINT32_MAX)));
}

}  // namespace station::ui
