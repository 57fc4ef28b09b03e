// Handles: modes per handle, refusal of unknown and destroyed handles, logs used from many threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"

namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::TempFolder;
using scrivel_test::ReadFile;
using scrivel_test::ScopedLog;

// Each handle raises a different mode, so a switch shared between handles, or one mode answering
// for the other, would show up in the cross checks.
TEST(LogModes, EachModeAnswersWhatWasSwitchedOnItsOwnHandle) {
  ScopedLog engineer;
  ScopedLog supervisor;
  EXPECT_EQ(LOG_IsEngineerMode(engineer.get()), 0);
  EXPECT_EQ(LOG_IsSupervisorMode(engineer.get()), 0);

  ASSERT_EQ(LOG_EnableEngineerMode(engineer.get(), 1), 1);
  ASSERT_EQ(LOG_EnableSupervisorMode(supervisor.get(), 1), 1);
  EXPECT_EQ(LOG_IsEngineerMode(engineer.get()), 1);
  EXPECT_EQ(LOG_IsSupervisorMode(engineer.get()), 0);
  EXPECT_EQ(LOG_IsEngineerMode(supervisor.get()), 0);
  EXPECT_EQ(LOG_IsSupervisorMode(supervisor.get()), 1);

  // Lowering a mode also returns 1: the result says that the handle was accepted, not which state
  // the mode is in.
  ASSERT_EQ(LOG_EnableEngineerMode(engineer.get(), 0), 1);
  ASSERT_EQ(LOG_EnableSupervisorMode(supervisor.get(), 0), 1);
  EXPECT_EQ(LOG_IsEngineerMode(engineer.get()), 0);
  EXPECT_EQ(LOG_IsSupervisorMode(supervisor.get()), 0);
}

// Each log is destroyed before the next is created, which is when a freed number could come back.
// The set rejects a duplicate, and the registry avoids one by counting on.
TEST(LogHandles, HandlesAreNonzeroAndNeverReused) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    const uint32_t handle = LOG_Initialize();
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(seen.insert(handle).second) << handle;
    ASSERT_EQ(LOG_Destroy(handle), 1);
  }
}

// Every operation on a handle that is 0, was never given out or was destroyed does nothing.
TEST(LogHandles, UnknownAndDestroyedHandlesAreRefused) {
  TempFolder folder;
  InstalledFakeClock clock;
  // This log gets a file, is switched on and has both modes raised before it is destroyed. The
  // zeros expected later therefore come from the refused handle and not from a log that was off or
  // had no file.
  const uint32_t destroyed = LOG_Initialize();
  ASSERT_EQ(LOG_CreateFile(destroyed, folder.path().c_str(), "run.txt", 128), 1);
  ASSERT_EQ(LOG_Enable(destroyed), 1);
  ASSERT_EQ(LOG_EnableEngineerMode(destroyed, 1), 1);
  ASSERT_EQ(LOG_EnableSupervisorMode(destroyed, 1), 1);
  ASSERT_EQ(LOG_WriteLine(destroyed, "last line", 0), 1);
  ASSERT_EQ(LOG_Destroy(destroyed), 1);

  const uint8_t byte = 0;
  // One common signature lets the same loop try each function on each handle. Functions with more
  // parameters are wrapped with otherwise valid arguments, so that only the handle can be the
  // reason for a 0.
  const std::vector<std::pair<const char*, std::function<int(uint32_t)>>> operations = {
      {"CreateFile",
       [&](uint32_t h) { return LOG_CreateFile(h, folder.path().c_str(), "other.txt", 128); }},
      {"Enable", LOG_Enable},
      {"EnableEngineerMode", [](uint32_t h) { return LOG_EnableEngineerMode(h, 1); }},
      {"EnableSupervisorMode", [](uint32_t h) { return LOG_EnableSupervisorMode(h, 1); }},
      {"IsEngineerMode", LOG_IsEngineerMode},
      {"IsSupervisorMode", LOG_IsSupervisorMode},
      {"EnableInsertElapsedTime", LOG_EnableInsertElapsedTime},
      {"DisableInsertElapsedTimee", LOG_DisableInsertElapsedTimee},
      {"WriteLine", [](uint32_t h) { return LOG_WriteLine(h, "ghost", 0); }},
      {"WriteTable", [&](uint32_t h) { return LOG_WriteTable(h, &byte, 1, 0, 16); }},
      {"Destroy", LOG_Destroy},
  };
  // The last value is far beyond what the registry's counter, which starts at 0 and rises by one
  // per log, reaches here, so it stands for a handle that was not given out.
  for (uint32_t handle : {0u, destroyed, 0xFFFFFFF0u}) {
    for (const auto& [name, operation] : operations) {
      EXPECT_EQ(operation(handle), 0) << name << " on handle " << handle;
    }
  }
  // The single line shows that neither "ghost" nor the table row reached the old file.
  EXPECT_EQ(ReadFile(folder.File("run.txt")), "L0 [00:00:00.000] last line\n");
  EXPECT_FALSE(std::filesystem::exists(folder.File("other.txt")));
}

// Sixteen ports, each writing its own log from its own thread, while other logs come and go.
TEST(LogThreads, EachThreadsLinesLandWholeAndInOrderInItsOwnFile) {
  TempFolder folder;
  InstalledFakeClock clock;
  constexpr int kPorts = 16;
  constexpr int kLines = 300;
  const uint8_t row[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Repeats the worker's order, a text line and then its table row. The fake clock is not advanced
  // in this test, so the elapsed time stays at zero and the whole file can be compared exactly.
  auto expected_for = [](int port) {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      text +=
          "L1 [00:00:00.000] port " + std::to_string(port) + " line " + std::to_string(i) + "\n";
      text += "L1 [00:00:00.000] 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    }
    return text;
  };

  std::vector<std::thread> workers;
  // Sized before the threads start, so each one writes only its own element and needs no lock. The
  // element type matters: vector<bool> packs its bits, and neighbouring writes would race.
  std::vector<int> results(kPorts, 0);
  for (int port = 0; port < kPorts; ++port) {
    // The port is copied because the loop variable changes while the thread runs. The rest is
    // captured by reference, which holds because the threads are joined before those locals go
    // away.
    workers.emplace_back([&, port] {
      const uint32_t handle = LOG_Initialize();
      const std::string name = "port" + std::to_string(port) + ".txt";
      int ok = handle != 0 && LOG_CreateFile(handle, folder.path().c_str(), name.c_str(), 128) &&
               LOG_Enable(handle);
      // Stops at the first failed write, and the 0 in ok then carries over to the port's result.
      for (int i = 0; i < kLines && ok; ++i) {
        const std::string line = "port " + std::to_string(port) + " line " + std::to_string(i);
        ok = LOG_WriteLine(handle, line.c_str(), 1) && LOG_WriteTable(handle, row, 16, 1, 16);
        // Short-lived logs on the side exercise the shared table while the others write.
        LOG_Destroy(LOG_Initialize());
      }
      results[port] = ok && LOG_Destroy(handle);
    });
  }
  // Joining comes before the checks, so the results are complete and the writes finished when they
  // are read.
  for (std::thread& worker : workers) worker.join();

  for (int port = 0; port < kPorts; ++port) {
    EXPECT_EQ(results[port], 1) << "port " << port;
    EXPECT_EQ(ReadFile(folder.File("port" + std::to_string(port) + ".txt")), expected_for(port))
        << "port " << port;
  }
}

}  // namespace
