#pragma once

#include "brisa/mutex_win.h"

namespace station::port {

// The station-wide drive-letter lock: one port at a time wakes its drive and waits for the
// letter of its volume, so that two volumes arriving together cannot be taken for each other.
brisa::Mutex_Win& DriveLetterLock();

}  // namespace station::port
