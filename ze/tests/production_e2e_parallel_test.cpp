// Sixteen drives through ZE_Preformat at once, one thread each, as the station runs its ports:
// every drive comes out as it does alone. Built and run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "sim/testing/flow_test.h"
#include "sorting_firmware_image.h"

namespace ze::testing {
namespace {

// Prepares every drive folder, log folder and the shared firmware image on the main thread, then
// starts one thread per drive. Each thread reads the shared vectors and writes its result only to
// its own slot. Checking begins after all threads are joined, so the assertions run on the main
// thread, and a failure names its drive.
constexpr size_t kDrives = 16;

using platform::testing::PerThreadFakeClock;

class ProductionParallelTest : public sim::testing::FlowTest {
 protected:
  PerThreadFakeClock clock_;
  // The scope refers to clock_, so clock_ must be declared first; it then outlives the scope at
  // teardown.
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder logs_;
};

TEST_F(ProductionParallelTest, SixteenDrivesAtOnceAreEachProduced) {
  static const char* const kModels[] = {"ZE210", "ZE210D",  "ZE210E", "ZE260",
                                        "ZE230", "ZE260EN", "ZE170",  "ZE270"};
  std::vector<E2eCase> cases;
  std::vector<std::string> folders;
  std::vector<std::string> log_folders;
  for (size_t i = 0; i < kDrives; ++i) {
    // Drive 11, for example, is a ZE260 (11 % 8 = 3) with two channels (1 + 11 / 8) and, as 11 is
    // odd, no sorting.
    cases.push_back({kModels[i % 8], 1 + static_cast<uint32_t>(i / 8), Cell::kMlc, i % 2 == 0});
    folders.push_back(CreateDrive(E2eDriveConfig(cases.back())));
    log_folders.push_back(logs_.File("port" + std::to_string(i)));
    std::filesystem::create_directories(log_folders.back());
  }
  const std::string firmware = WriteSortingFirmwareImage(logs_.File("firmware.bin"));

  // Sized before any thread starts: the threads assign to separate elements, and the vector must
  // not reallocate meanwhile.
  std::vector<E2eRun> runs(kDrives);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kDrives; ++i) {
    threads.emplace_back(
        [&, i] { runs[i] = RunE2eDrive(cases[i], folders[i], firmware, log_folders[i]); });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < kDrives; ++i) {
    SCOPED_TRACE("drive " + std::to_string(i) + " " + cases[i].Name());
    const std::vector<std::string> problems = CheckE2eRun(cases[i], folders[i], runs[i]);
    std::string text;
    for (const std::string& problem : problems) text += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << text << "\nMP log:\n" << runs[i].log;
  }
}

}  // namespace
}  // namespace ze::testing
