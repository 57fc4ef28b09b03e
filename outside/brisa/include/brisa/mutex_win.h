#pragma once

#include <mutex>

namespace brisa {

// A lockable object: the scope guards of the station lock and unlock it through these operations.
class Mutex_Win {
 public:
  virtual ~Mutex_Win() = default;
  virtual void Lock() { mutex_.lock(); }
  virtual void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace brisa
