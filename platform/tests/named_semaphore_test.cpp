#include "platform/named_semaphore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using Wait = NamedSemaphore::Wait;

class NamedSemaphoreTest : public ::testing::Test {
 protected:
  NamedSemaphoreTest() { std::filesystem::create_directories(folder_.path()); }

  std::unique_ptr<NamedSemaphore> Open(const std::string& name = "Lock") {
    std::string why;
    auto semaphore = NamedSemaphore::Open(name, &why, folder_.path());
    EXPECT_NE(semaphore, nullptr) << why;
    return semaphore;
  }

  testing::InstalledFakeClock clock_;
  testing::TempFolder folder_;
};

// Two openers of one name share one count: the second waits out its bounded wait on the clock,
// then gets the semaphore once the first gives it back.
TEST_F(NamedSemaphoreTest, OneHolderAtATimeAndABoundedWait) {
  auto first = Open();
  auto second = Open();
  ASSERT_EQ(first->Acquire(0), Wait::kAcquired);
  const uint64_t began = clock_->NowMs();
  EXPECT_EQ(second->Acquire(5000, 100), Wait::kTimedOut);
  EXPECT_GE(clock_->NowMs() - began, 5000u);
  EXPECT_LT(clock_->NowMs() - began, 5200u);
  EXPECT_FALSE(second->held());
  first->Release();
  EXPECT_EQ(second->Acquire(0), Wait::kAcquired);
  EXPECT_TRUE(second->held());
  // Another name is another semaphore.
  EXPECT_EQ(Open("Other")->Acquire(0), Wait::kAcquired);
}

// A holder whose process ends without releasing does not keep the semaphore.
TEST_F(NamedSemaphoreTest, AHolderThatDiesReleasesIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    auto held = NamedSemaphore::Open("Lock", &why, folder_.path());
    _exit(held != nullptr && held->Acquire(0) == Wait::kAcquired ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Open()->Acquire(0), Wait::kAcquired);
}

// A semaphore of three places: three holders at once, the fourth waits until one leaves, a
// holder that dies gives its place back, and a stop ends a wait.
TEST_F(NamedSemaphoreTest, ACountOfPlaces) {
  auto open = [this] {
    std::string why;
    auto semaphore = NamedSemaphore::Open("Places", &why, folder_.path(), 3);
    EXPECT_NE(semaphore, nullptr) << why;
    return semaphore;
  };
  std::vector<std::unique_ptr<NamedSemaphore>> holders;
  for (int i = 0; i < 3; ++i) {
    holders.push_back(open());
    ASSERT_EQ(holders.back()->Acquire(0), Wait::kAcquired) << i;
  }
  auto fourth = open();
  EXPECT_EQ(fourth->Acquire(300, 100), Wait::kTimedOut);
  int asked = 0;
  EXPECT_EQ(fourth->AcquireUnless([&asked] { return ++asked == 4; }, 50), Wait::kTimedOut);
  EXPECT_EQ(asked, 4);
  holders[1]->Release();
  EXPECT_EQ(fourth->Acquire(0), Wait::kAcquired);
  holders[1].reset();
  fourth.reset();

  // Two places held here; a child takes the third and dies holding it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    auto held = NamedSemaphore::Open("Places", &why, folder_.path(), 3);
    _exit(held != nullptr && held->Acquire(0) == Wait::kAcquired ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto after = open();
  EXPECT_EQ(after->Acquire(0), Wait::kAcquired);
  EXPECT_EQ(open()->Acquire(0), Wait::kTimedOut);
  std::string why;
  EXPECT_EQ(NamedSemaphore::Open("Places", &why, folder_.path(), 0), nullptr);
  EXPECT_FALSE(why.empty());
}

TEST_F(NamedSemaphoreTest, ReleaseByANonHolderAndDestructionOfAHolder) {
  auto first = Open();
  auto second = Open();
  ASSERT_EQ(first->Acquire(0), Wait::kAcquired);
  second->Release();  // not held: leaves the holder's lock alone
  EXPECT_EQ(Open()->Acquire(0), Wait::kTimedOut);
  first.reset();
  EXPECT_EQ(second->Acquire(0), Wait::kAcquired);
}

TEST_F(NamedSemaphoreTest, NamesThatAreNoPlainNameAndMissingFoldersAreRefused) {
  for (const std::string name : {"", "a/b", ".", ".."}) {
    std::string why;
    EXPECT_EQ(NamedSemaphore::Open(name, &why, folder_.path()), nullptr) << name;
    EXPECT_NE(why.find("not a plain name"), std::string::npos) << why;
  }
  std::string why;
  EXPECT_EQ(NamedSemaphore::Open("Lock", &why, folder_.path() + "/missing"), nullptr);
  EXPECT_NE(why.find("missing/Lock.sem"), std::string::npos) << why;
}

// The machine-wide folder is the one the environment names, read at each open: two programs
// given different folders never meet on one name.
TEST_F(NamedSemaphoreTest, TheSharedFolderIsTheOneTheEnvironmentNames) {
  const char* before = std::getenv(kSharedFolderVariable);
  const std::string kept = before != nullptr ? before : "";
  setenv(kSharedFolderVariable, folder_.path().c_str(), 1);
  std::string why;
  auto mine = NamedSemaphore::Open("Lock", &why);
  ASSERT_NE(mine, nullptr) << why;
  EXPECT_EQ(mine->path(), folder_.File("Lock.sem"));
  ASSERT_EQ(mine->Acquire(0), Wait::kAcquired);
  EXPECT_EQ(Open("Lock")->Acquire(0), Wait::kTimedOut);

  testing::TempFolder elsewhere;
  std::filesystem::create_directories(elsewhere.path());
  setenv(kSharedFolderVariable, elsewhere.path().c_str(), 1);
  auto theirs = NamedSemaphore::Open("Lock", &why);
  ASSERT_NE(theirs, nullptr) << why;
  EXPECT_EQ(theirs->Acquire(0), Wait::kAcquired);

  if (before != nullptr) {
    setenv(kSharedFolderVariable, kept.c_str(), 1);
  } else {
    unsetenv(kSharedFolderVariable);
  }
}

}  // namespace
}  // namespace platform
