// Concurrent changes of one station or drive folder, from threads and from processes: every change
// that reports success is in the file afterwards, and none reports success that is not.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/nand_state.h"
#include "sim/station.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using testing::TempFolder;

// Four hubs of four ports give 16 threads or processes, one per port, and the expected counts
// below derive from that.
constexpr uint32_t kHubs = 4;
constexpr uint32_t kPorts = 4;

class SimStationConcurrencyTest : public ::testing::Test {
 protected:
  // The tests count on all 16 ports starting with a drive plugged in, since an unplug of an empty
  // port reports failure.
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(CreateStationLayout(folder_.path(), {kHubs, kPorts, kHubs * kPorts, "ZE260", false},
                                    &reason))
        << reason;
  }

  // Runs `change` for every port of every hub on a thread of its own, all released at once.
  // The outcome of each, by hub and port.
  std::vector<bool> OnEveryPortAtOnce(
      const std::function<bool(const std::string& hub, uint32_t port)>& change) {
    // One byte per thread: the bits of a vector<bool> share words, and threads writing
    // neighbouring bits race.
    std::vector<char> outcomes(kHubs * kPorts);
    // The latch counts one arrival per thread, so nobody calls `change` before the last thread has
    // started; this makes the changes overlap. The count must equal the number of threads, or they
    // would wait forever.
    std::latch start(static_cast<std::ptrdiff_t>(outcomes.size()));
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < outcomes.size(); ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      // Hubs and ports are numbered from 1: i = 6 gives 6 / 4 + 1 = hub2 and 6 % 4 + 1 = port 3.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        outcomes[i] = change("hub" + std::to_string(i / kPorts + 1), i % kPorts + 1);
      });
    }
    // The outcomes may be read only after every join, and the threads use the latch and `change`
    // by reference, so both must outlive them.
    for (std::thread& thread : threads) thread.join();
    return std::vector<bool>(outcomes.begin(), outcomes.end());
  }

  // Counts from a fresh load of the folder, so it shows what was stored and not what the calls
  // reported.
  size_t PluggedDrives() {
    Station station;
    std::string reason;
    EXPECT_TRUE(LoadStation(folder_.path(), &station, &reason)) << reason;
    size_t plugged = 0;
    for (const StationDrive& drive : station.drives) plugged += drive.plugged ? 1 : 0;
    return plugged;
  }

  TempFolder folder_;
};

TEST_F(SimStationConcurrencyTest, UnplugsAndPlugsFromManyThreadsAllLand) {
  const std::vector<bool> all_done(kHubs * kPorts, true);
  for (int round = 0; round < 5; ++round) {
    // Each round starts with every port plugged, the state the previous round has to leave behind;
    // a lost plug would make this unplug fail.
    EXPECT_EQ(OnEveryPortAtOnce([&](const std::string& hub, uint32_t port) {
                return UnplugDrive(folder_.path(), hub, port, nullptr);
              }),
              all_done);
    EXPECT_EQ(PluggedDrives(), 0u) << "round " << round;
    // Plugs race with hub switches on the same file.
    EXPECT_EQ(OnEveryPortAtOnce([&](const std::string& hub, uint32_t port) {
                // Only the thread of port 1 switches its hub, and only after its own plug
                // succeeded, so 4 switches run among 16 plugs. Even rounds enable and odd rounds
                // disable, so from round 1 on each switch reverses the one before, and a lost one
                // shows in the check below.
                return PlugDrive(folder_.path(), hub, port, nullptr) &&
                       (port != 1 || SetHubEnabled(folder_.path(), hub, round % 2 == 0, nullptr));
              }),
              all_done);
    EXPECT_EQ(PluggedDrives(), kHubs * kPorts) << "round " << round;
    Station station;
    ASSERT_TRUE(LoadStation(folder_.path(), &station, nullptr));
    for (const StationHub& hub : station.hubs) EXPECT_EQ(hub.enabled, round % 2 == 0) << hub.name;
  }
}

TEST_F(SimStationConcurrencyTest, OfManyUnplugsOfOnePortExactlyOneSucceeds) {
  std::vector<std::string> reasons(12);
  std::vector<char> done(reasons.size());  // a byte per thread, see above
  std::latch start(static_cast<std::ptrdiff_t>(reasons.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < reasons.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own elements of `done` and `reasons`, so these need no lock.
      done[i] = UnplugDrive(folder_.path(), "hub3", 2, &reasons[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  size_t succeeded = 0;
  for (size_t i = 0; i < reasons.size(); ++i) {
    if (done[i]) {
      ++succeeded;
    } else {
      // A loser must fail because the port was already empty. Any other reason, such as trouble
      // with the file, would not show that the unplugs were put in order.
      EXPECT_NE(reasons[i].find("no drive is plugged into port 2 of hub3"), std::string::npos)
          << reasons[i];
    }
  }
  EXPECT_EQ(succeeded, 1u);
  EXPECT_EQ(PluggedDrives(), kHubs * kPorts - 1);
}

// Separate processes share no memory, so a lock held inside one process could not make this pass;
// the changes have to be ordered between processes.
TEST_F(SimStationConcurrencyTest, UnplugsFromManyProcessesAllLand) {
  // The children wait on a pipe that the parent closes once all of them are running.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (uint32_t i = 0; i < kHubs * kPorts; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      // Nothing is ever written to the pipe. The read returns 0 once the last write end is closed,
      // which is why each child first closes the copy it inherited; otherwise it would hold its
      // own gate shut.
      while (::read(gate[0], &byte, 1) > 0) {
      }
      // The exit code is the only way the child reports its result. It leaves with _exit, so it
      // runs neither destructors nor exit handlers of the test program it was copied from.
      const bool done = UnplugDrive(folder_.path(), "hub" + std::to_string(i / kPorts + 1),
                                    i % kPorts + 1, nullptr);
      ::_exit(done ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an unplug reported failure";
  }
  EXPECT_EQ(PluggedDrives(), 0u);
}

TEST(SimDriveStateConcurrencyTest, StateUpdatesFromManyThreadsAllLand) {
  TempFolder folder;
  DriveConfig config;
  // The rule is here to give the stored state an entry 0 in `faults`, whose `seen` serves as the
  // counter; without it the at(0) calls below would throw.
  config.faults = {FaultRule{"INQU", std::nullopt, FaultEffect::kNoAnswer, 0, 0, 0}};
  ASSERT_TRUE(sim::CreateDrive(folder.path(), config, nullptr));
  constexpr int kThreads = 8;
  constexpr int kUpdates = 25;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int u = 0; u < kUpdates; ++u) {
        const bool done = UpdateDriveState(
            folder.path(),
            [](DriveState& state, std::string*) {
              // The increment works on the state handed to the callback, not on one loaded
              // earlier, so reading and writing back form one update.
              ++state.faults.at(0).seen;
              return true;
            },
            nullptr);
        failures[t] += done ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  DriveState state;
  std::string reason;
  ASSERT_TRUE(LoadDriveState(folder.path(), &state, &reason)) << reason;
  // 8 threads times 25 updates make 200; two updates starting from the same value would leave the
  // count lower.
  EXPECT_EQ(state.faults.at(0).seen, uint32_t{kThreads * kUpdates});

  // A change that refuses leaves the file as it was.
  EXPECT_FALSE(UpdateDriveState(
      folder.path(),
      [](DriveState& changed, std::string* why) {
        // Changes the state before refusing, so the count of 200 found afterwards proves that the
        // altered state was dropped.
        changed.faults.at(0).seen = 0;
        *why = "refused";
        return false;
      },
      &reason));
  EXPECT_EQ(reason, "refused");
  ASSERT_TRUE(LoadDriveState(folder.path(), &state, nullptr));
  EXPECT_EQ(state.faults.at(0).seen, uint32_t{kThreads * kUpdates});
}

// Two handles of one drive count refused programs into the same nand/state.ini.
TEST(SimNandStateConcurrencyTest, CountsFromManyThreadsAllLand) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), DriveConfig{}, nullptr));
  constexpr int kThreads = 8;
  constexpr int kUpdates = 25;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int u = 0; u < kUpdates; ++u) {
        NandState changed;
        const bool done = UpdateNandState(
            folder.path(), [](NandState& state) { ++state.refused_programs; }, &changed, nullptr);
        // The condition covers both parts: an update counts as failed if it reports failure or if
        // the state handed back in `changed` lacks the increment. A count of at least 1 is all a
        // thread can expect, since others add to it too.
        failures[t] += done && changed.refused_programs > 0 ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  NandState state;
  std::string reason;
  ASSERT_TRUE(LoadNandState(folder.path(), &state, &reason)) << reason;
  // The file must hold all 200 increments, although each call by itself reported success.
  EXPECT_EQ(state.refused_programs, uint32_t{kThreads * kUpdates});
}

}  // namespace
}  // namespace sim
