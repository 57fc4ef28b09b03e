// Several ports' workers at once, each on its own thread and drive: every drive passes with a
// letter of its own, a clean volume and its own serial from the one shared counter.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "volume_test_support.h"
#include "worker_test_support.h"

namespace station::port {
namespace {

// Sizes the vectors and loops below and the expected results: with 8 ports the serials run from
// LOT9-100 to LOT9-107 and the counter ends at 108.
constexpr size_t kPorts = 8;

using PerThreadClock = platform::testing::PerThreadFakeClock;

class WorkerPortsTest : public testing::WorkerSuite {
 protected:
  PerThreadClock clock_;
};

TEST_F(WorkerPortsTest, PortsRunTogetherAndEachDrivePasses) {
  platform::ScopedClock clock(clock_);
  platform::ScopedProgramFolder program(place_.program);
  testing::WorkerInputs in = testing::MakeWorkerInputs();
  in.settings.Initial_CopyTest = 1;
  in.settings.Percentage = 100;
  in.settings.Initial_Format = 1;
  ASSERT_TRUE(testing::SaveSettingFile(place_, in));
  // One string that each port gets by pointer, so it must outlive the workers; it is read again
  // only after the joins.
  std::string counter = in.counter;

  std::vector<std::string> folders;
  std::vector<testing::WorkerInputs> inputs(kPorts, in);
  std::vector<std::unique_ptr<CMPDevice>> devices;
  for (size_t port = 0; port < kPorts; ++port) {
    folders.push_back(SortedDrive());
    devices.push_back(testing::PreparePort(place_, folders.back(), inputs[port], nullptr,
                                           static_cast<uint8_t>(port), &counter));
    // Stops the test while no thread exists yet; returning later with an unjoined thread would end
    // the whole program.
    ASSERT_NE(devices.back(), nullptr);
  }
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them.
  std::vector<testing::WorkerRun> runs(kPorts);
  std::vector<std::thread> threads;
  for (size_t port = 0; port < kPorts; ++port) {
    // The port index is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, port] { runs[port] = testing::RunPort(*devices[port]); });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<uint8_t> letters;
  std::set<std::string> serials;
  for (size_t port = 0; port < kPorts; ++port) {
    SCOPED_TRACE("port " + std::to_string(port));
    const testing::WorkerRun& run = runs[port];
    ASSERT_EQ(run.result, 1u) << std::hex << run.last_error;
    EXPECT_EQ(run.state, PortState::kPassed);
    // The sets drop duplicates, so a letter or serial given twice leaves fewer than 8 entries.
    letters.insert(run.port.drive_letter);
    serials.insert(run.port.serial_number);
    const std::string volume = NewFolder() + ".img";
    // Copies the volume out from sector 0 over the reported capacity, so fsck.fat can check it as
    // a plain image; -n keeps it from repairing anything.
    sim::testing::CopyDiskRegion(folders[port], 0, run.port.capacity, volume);
    const platform::ProgramResult check = testing::Tool({"fsck.fat", "-n", volume});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    std::filesystem::remove(volume);
  }
  EXPECT_EQ(letters.size(), kPorts) << "a letter of its own for each drive";
  // Serials counted from 100, each given once.
  std::set<std::string> expected;
  for (size_t i = 0; i < kPorts; ++i) expected.insert("LOT9-" + std::to_string(100 + i));
  // Compared as sets, since which port draws which serial does not matter.
  EXPECT_EQ(serials, expected);
  EXPECT_EQ(counter, std::to_string(100 + kPorts));
}

}  // namespace
}  // namespace station::port
