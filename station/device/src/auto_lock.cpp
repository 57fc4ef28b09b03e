/*
 * Holds a mutex for the lifetime of a scope; with a null mutex both ends do nothing.
 */
#include "station/device/auto_lock.h"

namespace station {

CAutoLock::CAutoLock(brisa::Mutex_Win* lockable) : lockable_(lockable) {
  if (lockable_ != nullptr) lockable_->Lock();
}

CAutoLock::~CAutoLock() {
  if (lockable_ != nullptr) lockable_->Unlock();
}

}  // namespace station
