// The split of the heap between the station and the simulated drives: each block is charged to the
// side of the thread that allocated it and given back to that side whoever frees it; what the
// simulator's backends do lands on its side while the devices they open still work; and the part
// database's smallest and largest part are found.
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "allocation_sides.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/storage_io.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "simulator_side.h"
#include "station_memory_run.h"

namespace memory {
namespace {

int64_t Held(void* block) {
  return static_cast<int64_t>(::malloc_usable_size(block));
}

// The compiler may drop a malloc whose block is never looked at.
void* Touched(void* block) {
  if (block != nullptr) static_cast<volatile uint8_t*>(block)[0] = 1;
  return block;
}

TEST(AllocationSidesTest, EachBlockGoesBackToTheSideThatAllocatedIt) {
  StartCounting();
  void* station = Touched(std::malloc(1000));
  void* simulator = nullptr;
  {
    ScopedSide side(Side::kSimulator);
    simulator = Touched(std::malloc(5000));
  }
  HeapFigures figures = Figures();
  EXPECT_EQ(figures.station.now, Held(station));
  EXPECT_EQ(figures.simulator.now, Held(simulator));
  EXPECT_EQ(figures.peak_both, Held(station) + Held(simulator));
  // Freed by a station thread, the simulator's block still leaves the simulator's figure.
  const int64_t simulator_bytes = Held(simulator);
  std::thread([simulator] { std::free(simulator); }).join();
  figures = Figures();
  EXPECT_EQ(figures.simulator.now, 0);
  EXPECT_EQ(figures.simulator.peak, simulator_bytes);
  std::free(station);
  StopCounting();
}

TEST(AllocationSidesTest, AReallocationIsChargedToTheSideThatMadeIt) {
  StartCounting();
  void* block = Touched(std::malloc(100));
  {
    ScopedSide side(Side::kSimulator);
    block = Touched(std::realloc(block, 100000));
  }
  ASSERT_NE(block, nullptr);
  HeapFigures figures = Figures();
  EXPECT_EQ(figures.station.now, 0);
  EXPECT_EQ(figures.simulator.now, Held(block));
  // A size of 0 frees the block, as the C library's own realloc does.
  EXPECT_EQ(std::realloc(block, 0), nullptr);
  EXPECT_EQ(Figures().simulator.now, 0);
  StopCounting();
}

TEST(AllocationSidesTest, BlocksFromBeforeTheCountAreNeverGivenBack) {
  void* before = Touched(std::malloc(4096));
  StartCounting();
  void* during = Touched(std::malloc(64));
  std::free(before);
  EXPECT_EQ(Figures().station.now, Held(during));
  // A new count starts from zero: the blocks of the one before stay out of it.
  StartCounting();
  std::free(during);
  const HeapFigures figures = Figures();
  EXPECT_EQ(figures.station.now, 0);
  EXPECT_EQ(figures.station.peak, 0);
  StopCounting();
}

TEST(AllocationSidesTest, EveryAllocatorOfTheCLibraryIsCounted) {
  StartCounting();
  auto* zeroed = static_cast<uint8_t*>(std::calloc(300, 7));
  ASSERT_NE(zeroed, nullptr);
  bool all_zero = true;
  for (size_t i = 0; i < 2100; ++i) all_zero = all_zero && zeroed[i] == 0;
  EXPECT_TRUE(all_zero);
  void* aligned = Touched(std::aligned_alloc(256, 1024));
  void* posix = nullptr;
  ASSERT_EQ(::posix_memalign(&posix, 4096, 10), 0);
  Touched(posix);
  void* memaligned = Touched(::memalign(64, 3));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(posix) % 4096, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memaligned) % 64, 0u);
  EXPECT_EQ(Figures().station.now, Held(zeroed) + Held(aligned) + Held(posix) + Held(memaligned));
  EXPECT_EQ(::posix_memalign(&posix, 3, 10), EINVAL);
  std::free(zeroed);
  std::free(aligned);
  std::free(posix);
  std::free(memaligned);
  EXPECT_EQ(Figures().station.now, 0);
  // Sizes the tag byte cannot be added to fail as the C library's would (through a volatile, so
  // that the compiler does not see them coming).
  volatile size_t most = SIZE_MAX;
  EXPECT_EQ(std::malloc(most), nullptr);
  EXPECT_EQ(std::calloc(most / 2, 3), nullptr);
  StopCounting();
}

TEST(SimulatorSideTest, WhatTheSimulatedDriveHoldsIsItsOwnAndItsControlsStillAnswer) {
  RegisterSimulatorSideBackends();
  platform::testing::TempFolder folder;
  const std::string drive = folder.File("drive");
  std::string reason;
  sim::DriveConfig config;
  config.model = "ZE270";
  ASSERT_TRUE(sim::CreateDrive(drive, config, &reason)) << reason;
  StartCounting();
  HANDLE handle = platform::OpenDevice(("sim:" + drive).c_str());
  ASSERT_NE(handle, nullptr);
  platform::StorageDeviceNumber number;
  EXPECT_TRUE(platform::GetStorageDeviceNumber(handle, number));
  EXPECT_EQ(number.device_type, platform::kFileDeviceDisk);
  EXPECT_EQ(number.device_number,
            platform::SimDriveNumber(std::filesystem::canonical(drive).string()));
  const int64_t loaded = Figures().simulator.now;
  // The drive's controller, flash and files were loaded on the simulator's side.
  EXPECT_GT(loaded, 4096);
  EXPECT_TRUE(platform::CloseDrive(handle));
  EXPECT_LT(Figures().simulator.now, loaded / 4);
  StopCounting();
}

TEST(StationMemoryRunTest, TheSmallestAndLargestPartOfTheStationsDatabase) {
  std::vector<std::string> parts;
  std::string reason;
  ASSERT_TRUE(SmallestAndLargestParts(std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini",
                                      &parts, &reason))
      << reason;
  // Three parts share the least flash (128 MiB): the first in the file stands. Two share the
  // most (32 GiB): the one of more blocks stands.
  EXPECT_EQ(parts, (std::vector<std::string>{"SA08G1S", "MT128M4"}));
  EXPECT_FALSE(SmallestAndLargestParts(STATION_DATA_FOLDER "/none.ini", &parts, &reason));
  EXPECT_NE(reason.find("none.ini"), std::string::npos) << reason;
}

TEST(StationMemoryRunTest, PartChoices) {
  struct Case {
    std::string text;
    bool taken;
    std::string part;
    uint32_t chip_enables;
  };
  for (const Case& c : std::vector<Case>{{"MT64V5", true, "MT64V5", 1},
                                         {"MT64V5x2", true, "MT64V5", 2},
                                         {"MT64V5x4", true, "MT64V5", 4},
                                         {"MT64V5x5", false, "", 0},
                                         {"MT64V5x0", false, "", 0},
                                         {"MT64V5x12", false, "", 0},
                                         {"MX64", true, "MX64", 1},
                                         {"x2", false, "", 0},
                                         {"", false, "", 0}}) {
    PartChoice choice;
    EXPECT_EQ(ParsePartChoice(c.text, &choice), c.taken) << c.text;
    if (!c.taken) continue;
    EXPECT_EQ(choice.part, c.part) << c.text;
    EXPECT_EQ(choice.chip_enables, c.chip_enables) << c.text;
  }
}

}  // namespace
}  // namespace memory
