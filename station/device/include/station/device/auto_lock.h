#pragma once

#include "brisa/mutex_win.h"

namespace station {

// Holds a lockable object locked for its own lifetime: locked on construction, unlocked on
// destruction. A null object is allowed and does nothing. It never fails.
class CAutoLock {
 public:
  explicit CAutoLock(brisa::Mutex_Win* lockable);
  virtual ~CAutoLock();
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  brisa::Mutex_Win* lockable_;
};

}  // namespace station
