/*
 * Clamps the delay while it is still 64 bits wide, so narrowing cannot wrap it.
 */
#include "station/ui/dialog_interfaces.h"

#include <algorithm>

namespace station::ui {

void ArmAutoTimer(IDialogHost& host, uint32_t id, uint64_t ms) {
  host.SetTimer(id, static_cast<uint32_t>(std::clamp<uint64_t>(ms, kAutoTimerFloorMs, UINT32_MAX)));
}

}  // namespace station::ui
