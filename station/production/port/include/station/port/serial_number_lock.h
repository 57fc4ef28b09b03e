#pragma once

#include "brisa/mutex_win.h"

namespace station::port {

// The station-wide serial-number lock. Every read and write of the running serial counter (the
// window's serialNumber that each device points to) and of the serial-number range file is made
// under it, by any thread, through CAutoLock.
brisa::Mutex_Win& SerialNumberLock();

}  // namespace station::port
