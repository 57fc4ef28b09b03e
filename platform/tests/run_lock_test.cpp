#include "platform/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend_registry.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/file_contents.h"
#include "platform/testing/isolated_shared_folder.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using Outcome = RunLock::Outcome;

using testing::ReadFile;

// A process id no process has: a child's, once it has been waited for.
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() { std::filesystem::create_directories(folder_.path()); }

  RunLock::Attempt Take(const std::string& who) {
    return RunLock::Take("Station", folder_.path(), who);
  }
  std::string LockFile() const { return folder_.File("Station.sem"); }

  testing::InstalledFakeClock clock_;
  testing::TempFolder folder_;
};

// The holder names itself; a second run is told that name, writes nothing and waits for
// nothing; once the holder lets go its name is gone and the next run holds the lock.
TEST_F(RunLockTest, ARefusedRunIsToldWhoHoldsTheLockAndChangesNothing) {
  RunLock::Attempt first = Take("mprun");
  ASSERT_EQ(first.outcome, Outcome::kHeld) << first.text;
  ASSERT_NE(first.lock, nullptr);
  const std::string name = "mprun, pid " + std::to_string(getpid());
  EXPECT_EQ(ReadFile(LockFile()), name + "\n");

  const auto modified = std::filesystem::last_write_time(LockFile());
  RunLock::Attempt second = Take("ostrel");
  EXPECT_EQ(second.outcome, Outcome::kInUse);
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_EQ(second.text, name);
  EXPECT_EQ(ReadFile(LockFile()), name + "\n");
  EXPECT_EQ(std::filesystem::last_write_time(LockFile()), modified);
  EXPECT_TRUE(clock_->sleeps().empty());

  first.lock.reset();
  EXPECT_EQ(ReadFile(LockFile()), "");
  RunLock::Attempt third = Take("ostrel");
  ASSERT_EQ(third.outcome, Outcome::kHeld) << third.text;
  EXPECT_EQ(ReadFile(LockFile()), "ostrel, pid " + std::to_string(getpid()) + "\n");
}

// A holder killed while it held the lock leaves its name behind but not the lock.
TEST_F(RunLockTest, AKilledHoldersNameDoesNotKeepTheLock) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunLock::Attempt held = RunLock::Take("Station", folder_.path(), "mprun");
    if (held.outcome != Outcome::kHeld) _exit(1);
    kill(getpid(), SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(ReadFile(LockFile()), "mprun, pid " + std::to_string(child) + "\n");
  RunLock::Attempt next = Take("mprun");
  EXPECT_EQ(next.outcome, Outcome::kHeld) << next.text;
}

// A holder that does not name itself, and one whose file still carries a gone run's name: the
// refused run waits its short while on the clock for a name, then says so, naming the file.
TEST_F(RunLockTest, AHolderThatNamesNoLiveRunIsToldAsSuch) {
  const std::string stale = "mprun, pid " + std::to_string(GonePid());
  for (const std::string& left : {std::string(), stale}) {
    SCOPED_TRACE(left);
    std::ofstream(LockFile(), std::ios::trunc) << left;
    const int fd = open(LockFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const uint64_t began = clock_->NowMs();
    RunLock::Attempt refused = Take("mprun");
    close(fd);
    EXPECT_EQ(refused.outcome, Outcome::kInUse);
    EXPECT_EQ(refused.text, "a run that does not name itself, which holds " + LockFile());
    EXPECT_GE(clock_->NowMs() - began, 2000u);
    EXPECT_LT(clock_->NowMs() - began, 2100u);
    EXPECT_EQ(ReadFile(LockFile()), left);
  }
}

TEST_F(RunLockTest, ALockThatCannotBeOpenedFailsWithItsCause) {
  RunLock::Attempt attempt = RunLock::Take("Station", folder_.File("missing"), "mprun");
  EXPECT_EQ(attempt.outcome, Outcome::kFailed);
  EXPECT_EQ(attempt.lock, nullptr);
  EXPECT_NE(attempt.text.find("missing/Station.sem"), std::string::npos) << attempt.text;
}

// A backend that keeps a drive in a folder puts the drive's lock there, whatever the spelling of
// the path; an operating-system path locks in the machine's shared folder; a folder that holds
// no drive has no lock.
TEST_F(RunLockTest, ADrivesLockLivesWhereItsBackendKeepsTheDrive) {
  testing::IsolatedSharedFolder shared;
  PathBackends backends;
  backends.lock_folder = [](std::string_view target, std::string& folder, uint32_t& os_error) {
    if (target.find("none") != std::string_view::npos) {
      os_error = 2;
      return false;
    }
    folder = std::filesystem::weakly_canonical(std::string(target)).string();
    return true;
  };
  ASSERT_TRUE(RegisterPathBackends("lk:", backends));
  std::filesystem::create_directories(folder_.File("drive"));

  RunLock::Attempt drive = RunLock::TakeDrive("lk:" + folder_.File("drive"), "zeproduce");
  ASSERT_EQ(drive.outcome, Outcome::kHeld) << drive.text;
  EXPECT_EQ(drive.lock->path(), folder_.File("drive") + "/production.sem");
  RunLock::Attempt respelled = RunLock::TakeDrive("lk:" + folder_.File("drive/../drive"), "mprun");
  EXPECT_EQ(respelled.outcome, Outcome::kInUse);
  EXPECT_EQ(respelled.text, "zeproduce, pid " + std::to_string(getpid()));
  RunLock::Attempt by_folder = RunLock::Take(kProductionLockName, folder_.File("drive"), "mprun");
  EXPECT_EQ(by_folder.outcome, Outcome::kInUse);

  RunLock::Attempt missing = RunLock::TakeDrive("lk:" + folder_.File("none"), "mprun");
  EXPECT_EQ(missing.outcome, Outcome::kFailed);
  EXPECT_NE(missing.text.find("no drive at lk:"), std::string::npos) << missing.text;

  RunLock::Attempt device = RunLock::TakeDrive("/dev/sg3", "ostrel");
  ASSERT_EQ(device.outcome, Outcome::kHeld) << device.text;
  EXPECT_EQ(device.lock->path(), shared.path() + "/production__dev_sg3.sem");
  EXPECT_EQ(RunLock::TakeDrive("/dev/sg3", "ostrel").outcome, Outcome::kInUse);
  EXPECT_EQ(RunLock::TakeDrive("/dev/sg4", "ostrel").outcome, Outcome::kHeld);
}

}  // namespace
}  // namespace platform
