// The LED endings of a run: the image package's "NAND" module downloaded zero-padded to the
// download area and started, then its LED function; a package without a fitting module sends
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/firmware_image_writer.h"
#include "worker_test_support.h"

namespace station::port {
namespace {

class LedStepTest : public sim::testing::FlowTest {
 protected:
  // A drive in its boot code and a device on it whose package holds `groups` in section 0x40,
  // each module of `module_size` bytes.
  void Prepare(const std::vector<std::vector<std::string>>& groups, uint32_t module_size) {
    sim::DriveConfig config;
    config.trace = true;
    folder_ = CreateDrive(config);
    const std::string package = NewFolder() + ".bin";
    packages_.push_back(package);
    sim::FirmwareImageLayout layout;
    std::string reason;
    ASSERT_TRUE(sim::MakeSyntheticSection(0x40, groups, 3, module_size, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    ASSERT_TRUE(sim::WriteFirmwareImage(package, layout, &reason)) << reason;
    CPortRecord record;
    record.device_path = "sim:" + folder_;
    device_.SetPortRecord(&record);
    device_.SetImagePackagePath(package);
  }
  ~LedStepTest() override {
    for (const std::string& path : packages_) std::filesystem::remove(path);
  }
  bool SentExec() const {
    return testing::TraceOf(folder_).find("45 58 45 43 done") != std::string::npos;
  }

  CMPDevice device_;
  std::string folder_;
  std::vector<std::string> packages_;
};

TEST_F(LedStepTest, TheModuleGoesZeroPaddedWhateverFollowsIt) {
  // The NAND module comes first in the file: the sorting module's bytes follow it.
  Prepare({{"NAND", "LEDC"}, {"SORT"}}, 6000);
  ASSERT_TRUE(device_.ShowPassLed());
  EXPECT_EQ(testing::DriveLed(folder_), testing::Led(testing::kPassLed));
  EXPECT_TRUE(device_.ShowFailLed());
  EXPECT_EQ(testing::DriveLed(folder_), testing::Led(testing::kFailLed));
}

TEST_F(LedStepTest, NoFittingModuleSendsNothing) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    uint32_t module_size;
  };
  const Case cases[] = {
      {"no NAND module", {{"SORT", "LEDC"}}, 6000},
      {"longer than the download area", {{"NAND", "LEDC"}}, 16385},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.groups, c.module_size);
    EXPECT_FALSE(device_.ShowPassLed());
    EXPECT_FALSE(SentExec());
    EXPECT_EQ(testing::DriveLed(folder_), testing::Led());
  }
  // Without a package nothing is sent either.
  device_.SetImagePackagePath(NewFolder() + "/none.bin");
  EXPECT_FALSE(device_.ShowFailLed());
  EXPECT_FALSE(SentExec());
}

}  // namespace
}  // namespace station::port
