// Sixteen ports formatting at once through held stand-ins of the formatters: the named
// semaphores and the verification lock bound how many run together, every place comes back,
// and a stop ends a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system_maker.h"
#include "platform/named_semaphore.h"
#include "platform/program_run.h"
#include "platform/testing/temp_folder.h"
#include "station/format/format_driver.h"

namespace station {
namespace {

constexpr int kPorts = 16;
// Bounds the real waits below, so a limit that lets too few ports in fails the test instead of
// hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// A clock many threads may sleep on at once: it does not wait, it lets the others run.
class SharedClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_ms_.load(); }
  void SleepMs(uint32_t ms) override {
    // Time moves on by the full pause at once, so retries in the driver cost almost no real time.
    // The counter is atomic because all ports share this clock.
    now_ms_ += ms;
    std::this_thread::yield();
  }

 private:
  std::atomic<uint64_t> now_ms_{1000};
};

// Counts who is inside each service and holds everyone there until released.
class HeldServices final : public FormatServices {
 public:
  // `inside` goes up and down, `most` keeps its highest value, and `entered` counts every call.
  struct Count {
    int inside = 0;
    int most = 0;
    int entered = 0;
  };

  bool FormatFat(FatSystem, char, const char*, const char*, bool, uint64_t, uint32_t,
                 FormatLog*) override {
    return Hold(fat_);
  }
  bool MakeFileSystem(uint32_t, char, const char*, FormatLog*) override { return Hold(maker_); }
  bool CheckVolume(char, uint32_t, FormatLog*) override { return Hold(verify_); }

  // Waits (real time, bounded) until `count` are inside `which` at once.
  bool WaitInside(const Count& which, int count) {
    std::unique_lock lock(mutex_);
    // `which` has to be one of this object's own counters, passed by reference: the condition is
    // evaluated again after each change, and a copy would never change.
    return changed_.wait_for(lock, kPatience, [&] { return which.inside >= count; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    // Stays set, so ports that enter later pass through without being held.
    released_ = true;
    changed_.notify_all();
  }
  // The counters are copied under the lock; the references further down are meant for WaitInside,
  // which takes the lock itself.
  Count fat() {
    std::lock_guard lock(mutex_);
    return fat_;
  }
  Count maker() {
    std::lock_guard lock(mutex_);
    return maker_;
  }
  Count verify() {
    std::lock_guard lock(mutex_);
    return verify_;
  }
  const Count& fat_ref() const { return fat_; }
  const Count& maker_ref() const { return maker_; }
  const Count& verify_ref() const { return verify_; }

  // Set before the threads start, as it is written without the lock. It also ends the holding, so
  // failing calls return at once.
  bool fail = false;

 private:
  bool Hold(Count& count) {
    std::unique_lock lock(mutex_);
    ++count.entered;
    // The peak is taken at entry, under the lock, so no overlap between two callers can be missed.
    count.most = std::max(count.most, ++count.inside);
    changed_.notify_all();
    // Waiting gives up the mutex, which lets further callers in to be counted. If no release comes
    // within the patience, the call goes on and still reports success.
    changed_.wait_for(lock, kPatience, [&] { return released_ || fail; });
    --count.inside;
    changed_.notify_all();
    return !fail;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  Count fat_;
  Count maker_;
  Count verify_;
};

// Gives the ports of a test a common clock, semaphore folder and set of held services, while each
// port builds a driver of its own. The limits observed can therefore come only from what the
// drivers share by name or inside the process.
class FormatLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(semaphores_.path()); }

  CFormatDriver Driver() {
    CFormatDriver driver;
    // Read when the driver is built, inside the port's thread, so active_ has to be set before
    // Start.
    driver.services = active_;
    driver.semaphore_folder = semaphores_.path();
    return driver;
  }

  // Every port formats `file_system`; returns the results once all threads ended.
  std::vector<std::thread> Start(uint32_t file_system, uint32_t vendor_index,
                                 std::vector<int>& results) {
    // The vector gets its final size before any thread runs; each port then writes only its own
    // element. A port that never finished would leave -1.
    results.assign(kPorts, -1);
    std::vector<std::thread> threads;
    for (int port = 0; port < kPorts; ++port) {
      threads.emplace_back([this, port, file_system, vendor_index, &results] {
        CFormatDriver driver = Driver();
        driver.vendor_index = vendor_index;
        results[port] = driver.Format(file_system, 'E', "sim:unused", "LABEL", 2097152) ? 1 : 0;
      });
    }
    // The threads are still running: the caller must join them before reading `results` or letting
    // it go out of scope.
    return threads;
  }

  // All places of a semaphore are free: as many holders as places get one, one more does not.
  void ExpectAllPlacesFree(const char* name, uint32_t places) {
    // Holders stay alive in the vector, so the places already taken remain taken while the extra
    // one tries.
    std::vector<std::unique_ptr<platform::NamedSemaphore>> holders;
    for (uint32_t i = 0; i <= places; ++i) {
      std::string why;
      holders.push_back(platform::NamedSemaphore::Open(name, &why, semaphores_.path(), places));
      ASSERT_NE(holders.back(), nullptr) << why;
      // A timeout of 0 tries without waiting. With 8 places, holders 0 to 7 must succeed and
      // holder 8 must not.
      EXPECT_EQ(holders.back()->Acquire(0) == platform::NamedSemaphore::Wait::kAcquired, i < places)
          << name << " holder " << i;
    }
  }

  // The order of these members matters: scope_ refers to clock_, and active_ starts as the address
  // of services_.
  SharedClock clock_;
  platform::ScopedClock scope_{clock_};
  platform::testing::TempFolder semaphores_;
  HeldServices services_;
  HeldServices* active_ = &services_;
};

TEST_F(FormatLimitsTest, AtMostEightFatFormatsAndOneVerificationAtOnce) {
  std::vector<int> results;
  std::vector<std::thread> threads = Start(kFileSystemFat32, 0, results);
  // Seeing eight inside shows that the limit is not lower; the peak checked after the join shows
  // that it is not higher. The outcome is kept for later so that the release and the joins happen
  // in any case.
  const bool eight_inside = services_.WaitInside(services_.fat_ref(), 8);
  services_.Release();
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(eight_inside);
  EXPECT_EQ(results, std::vector<int>(kPorts, 1));
  EXPECT_EQ(services_.fat().most, 8);
  EXPECT_EQ(services_.fat().entered, kPorts);
  // Verification is bounded separately: all sixteen ports get there, one at a time.
  EXPECT_EQ(services_.verify().most, 1);
  EXPECT_EQ(services_.verify().entered, kPorts);
  ExpectAllPlacesFree(kFatSemaphoreName, kFatSemaphoreCount);
}

TEST_F(FormatLimitsTest, AtMostTwoMakersAtOnce) {
  for (uint32_t file_system : {kFileSystemNtfs, kFileSystemExfat}) {
    std::vector<int> results;
    // Each round needs new services, because a release stays in force and the counts add up. They
    // outlive the threads, which are joined within the round.
    HeldServices fresh;
    active_ = &fresh;
    std::vector<std::thread> threads = Start(file_system, 0, results);
    const bool two_inside = fresh.WaitInside(fresh.maker_ref(), 2);
    fresh.Release();
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(two_inside);
    EXPECT_EQ(results, std::vector<int>(kPorts, 1));
    EXPECT_EQ(fresh.maker().most, 2);
    EXPECT_EQ(fresh.verify().most, 1);
    ExpectAllPlacesFree(kFormatSemaphoreName, kFormatSemaphoreCount);
  }
}

TEST_F(FormatLimitsTest, VendorIndex22LetsEveryFatFormatRun) {
  std::vector<int> results;
  std::vector<std::thread> threads = Start(kFileSystemFat16, kUnlimitedFatVendorIndex, results);
  // All sixteen can be inside together only if no semaphore place is needed for this vendor index.
  const bool all_inside = services_.WaitInside(services_.fat_ref(), kPorts);
  services_.Release();
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(all_inside);
  EXPECT_EQ(services_.fat().most, kPorts);
}

TEST_F(FormatLimitsTest, FailuresGiveEveryPlaceBack) {
  services_.fail = true;
  for (uint32_t file_system : {kFileSystemFat32, kFileSystemNtfs}) {
    std::vector<int> results;
    std::vector<std::thread> threads = Start(file_system, 0, results);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(results, std::vector<int>(kPorts, 0));
  }
  // A failed format never reaches verification.
  EXPECT_EQ(services_.verify().entered, 0);
  // Sixteen failures would have used up the places if even one path kept its own.
  ExpectAllPlacesFree(kFatSemaphoreName, kFatSemaphoreCount);
  ExpectAllPlacesFree(kFormatSemaphoreName, kFormatSemaphoreCount);
}

TEST_F(FormatLimitsTest, AStopEndsAWait) {
  std::vector<int> results;
  std::vector<std::thread> threads = Start(kFileSystemFat32, 0, results);
  // From here the eight held formats occupy all the places until the release, so another port
  // cannot get one.
  EXPECT_TRUE(services_.WaitInside(services_.fat_ref(), 8));
  // A seventeenth port waits for a place; its stop ends the wait without a format.
  std::atomic<bool> stop{false};
  int stopped = -1;
  std::thread waiting([&] {
    CFormatDriver driver = Driver();
    driver.stop_requested = [&stop] { return stop.load(); };
    stopped = driver.Format(kFileSystemFat32, 'E', "sim:unused", "LABEL", 2097152) ? 1 : 0;
  });
  // It does not matter whether the stop arrives before or during the wait; the format must fail in
  // both cases.
  stop = true;
  waiting.join();
  EXPECT_EQ(stopped, 0);
  services_.Release();
  for (std::thread& thread : threads) thread.join();
  // Sixteen entries, not seventeen: the stopped port never reached the formatter.
  EXPECT_EQ(services_.fat().entered, kPorts);
  // A stop also ends the verification's waits.
  CFormatDriver driver = Driver();
  driver.stop_requested = [] { return true; };
  EXPECT_FALSE(driver.VerifyFormat('E', kFileSystemFat32));
  // The count is still that of the sixteen ports, so the stopped verification did not reach the
  // service.
  EXPECT_EQ(services_.verify().entered, kPorts);
}

// The maker gets the label as one argument, whatever it holds, and its failure counts.
TEST(FileSystemMakerTest, TheLabelIsOneArgumentAndAFailureFails) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string script = folder.File("mkfs.ntfs");
  const std::string record = folder.File("arguments.txt");
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
        << "'\nexit 3\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::ScopedProgramOverride fake("mkfs.ntfs", script);
  platform::FileSystemRequest request;
  // A shell would split this label at the blank and the semicolon and run the part in parentheses.
  request.label = "a;b $(x)";
  request.sectors = 4096;
  request.first_lba = 128;
  std::string why;
  EXPECT_FALSE(platform::MakeFileSystemImage(request, folder.File("volume.img"), &why));
  EXPECT_NE(why.find("exit code 3"), std::string::npos) << why;
  std::ifstream in(record);
  std::vector<std::string> arguments;
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  // A label that had been split would show up as additional lines in this list.
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"-F", "-Q", "-q", "-L", "a;b $(x)", "-s", "512", "-p", "128",
                                      "-H", "255", "-S", "63", folder.File("volume.img"), "4096"}));
  // The image has its full size, 4096 sectors of 512 bytes, even though the maker failed.
  EXPECT_EQ(std::filesystem::file_size(folder.File("volume.img")), 4096u * 512);
}

}  // namespace
}  // namespace station
