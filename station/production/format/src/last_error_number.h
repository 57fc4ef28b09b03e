#pragma once

#include "platform/last_error.h"

namespace station {

// The host's last error as the format log prints it ("... fail : %d").
inline int LastErrorNumber() {
  return static_cast<int>(platform::GetLastError());
}

}  // namespace station
