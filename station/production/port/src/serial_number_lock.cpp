/*
 * Gives all callers the same mutex, created on the first call.
 */
#include "station/port/serial_number_lock.h"

namespace station::port {

brisa::Mutex_Win& SerialNumberLock() {
  static brisa::Mutex_Win lock;
  return lock;
}

}  // namespace station::port
