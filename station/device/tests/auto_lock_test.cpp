/*
 * Checks that CAutoLock locks its mutex on construction and unlocks it at the end of its scope,
 * also when nested, by comparing the calls a recording mutex has noted.
 */
#include "station/device/auto_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

class RecordingMutex : public brisa::Mutex_Win {
 public:
  void Lock() override {
    // Noted before the real call, so the list shows the order of the requests.
    events.push_back("lock");
    brisa::Mutex_Win::Lock();
  }
  void Unlock() override {
    events.push_back("unlock");
    brisa::Mutex_Win::Unlock();
  }
  std::vector<std::string> events;
};

TEST(CAutoLock, HoldsTheLockForItsScope) {
  RecordingMutex mutex;
  {
    CAutoLock outer(&mutex);
    EXPECT_EQ(mutex.events, std::vector<std::string>{"lock"});
    {
      CAutoLock nested(&mutex);  // the same thread may take it again
    }
    EXPECT_EQ(mutex.events, (std::vector<std::string>{"lock", "lock", "unlock"}));
  }
  EXPECT_EQ(mutex.events, (std::vector<std::string>{"lock", "lock", "unlock", "unlock"}));
  CAutoLock none(nullptr);  // nothing to lock, nothing to fail
}

}  // namespace
}  // namespace station
