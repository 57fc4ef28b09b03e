// Whole production runs through ZE_Preformat on simulated drives of every production class: the
// run passes, the drive boots the firmware it was given, the booted drive presents the run's
// capacity, the blocks the flash was given bad carry nothing the run wrote, and the LDBT and
// zone pages on the flash mark every one of them bad and map none.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "production_e2e_tables.h"
#include "sim/testing/flow_test.h"
#include "sorting_firmware_image.h"

namespace ze::testing {

void PrintTo(const E2eCase& c, std::ostream* os) {
  *os << c.Name();
}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// A simulated drive with the run's clock and log folder.
class E2eDriveTest : public sim::testing::FlowTest {
 protected:
  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder logs_;
};

class ProductionE2eTest : public E2eDriveTest, public ::testing::WithParamInterface<E2eCase> {};

TEST_P(ProductionE2eTest, DriveIsProducedAndBootsWithTheRunsCapacity) {
  const E2eCase& c = GetParam();
  const std::string folder = CreateDrive(E2eDriveConfig(c));
  std::filesystem::create_directories(logs_.path());
  const std::string firmware = WriteSortingFirmwareImage(logs_.File("firmware.bin"));
  const E2eRun run = RunE2eDrive(c, folder, firmware, logs_.path());
  std::vector<std::string> problems = CheckE2eRun(c, folder, run);
  if (run.result == 1) {
    for (const std::string& problem :
         CheckE2eTables(folder, c.channels, 1, c.two_planes, BadBlocksOf(c).All())) {
      problems.push_back(problem);
    }
  }
  EXPECT_TRUE(problems.empty()) << Joined(problems) << "\nMP log:\n" << run.log;
}

// A run without sorting has no way to learn of a block whose erase fails: its erase pass meets
// the block and the run ends there with the erase error, before any table maps the block.
TEST_F(E2eDriveTest, UnsortedRunEndsAtTheEraseThatFails) {
  const E2eCase c{"ZE210", 1, Cell::kTlc, false, false};
  sim::DriveConfig config = E2eDriveConfig(c);
  config.nand.erase_failures = {{0, 0, 160}};
  const std::string folder = CreateDrive(config);
  std::filesystem::create_directories(logs_.path());
  const std::string firmware = WriteSortingFirmwareImage(logs_.File("firmware.bin"));
  const E2eRun run = RunE2eDrive(c, folder, firmware, logs_.path());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.last_error, 0x2000100Eu) << Hex32(run.last_error);
  EXPECT_NE(run.log.find("step EraseAllBlocks failed"), std::string::npos) << run.log;
  EXPECT_FALSE(run.host.Heard(ZE_MSG_MP_DONE));
}

// Every production class (ZE210, ZE210D and ZE210E share one) with one and two channels of SLC,
// MLC and TLC flash, sorted and not (unsorted TLC gets the factory defect scan in the run). Each
// model and cell runs with both plane options, one on each channel count, the models taking turns
// so that every channel count meets both; two channels of TLC keep two planes: one plane forced
// asks for page mode on both chip enables, which a run refuses.
std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;
  const char* const models[] = {"ZE210", "ZE210D",  "ZE210E", "ZE260",
                                "ZE230", "ZE260EN", "ZE170",  "ZE270"};
  for (size_t m = 0; m < std::size(models); ++m) {
    for (bool sort : {true, false}) {
      for (Cell cell : {Cell::kSlc, Cell::kMlc, Cell::kTlc}) {
        for (uint32_t channels : {1u, 2u}) {
          const bool page_mode_refused = cell == Cell::kTlc && channels == 2;
          const bool one_plane = !page_mode_refused && (channels == 1) == (m % 2 == 0);
          cases.push_back({models[m], channels, cell, sort, !one_plane});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Drives, ProductionE2eTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                           return info.param.Name();
                         });

}  // namespace
}  // namespace ze::testing
