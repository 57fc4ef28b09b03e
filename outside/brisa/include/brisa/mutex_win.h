#pragma once

#include <mutex>

namespace brisa {

// A lockable object: the scope guards of the station lock and unlock it through these operations.
// The same thread may take it again; it is free once every Lock has its Unlock.
class Mutex_Win {
 public:
  Mutex_Win() = default;
  Mutex_Win(const Mutex_Win&) = delete;
  Mutex_Win& operator=(const Mutex_Win&) = delete;
  virtual ~Mutex_Win() = default;

  virtual void Lock() { mutex_.lock(); }
  virtual void Unlock() { mutex_.unlock(); }
  // Takes it when it is free (or this thread holds it already); false, without waiting, when
  // another thread holds it.
  virtual bool TryLock() { return mutex_.try_lock(); }

  // For the standard scope guards.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace brisa
