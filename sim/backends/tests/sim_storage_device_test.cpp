// Storage I/O on a simulated drive through its "sim:" path: a request that went through is a
// success whatever the device answered, with status, sense and residual count readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/inquiry_reply.h"
#include "sim/testing/flow_test.h"
#include "sim_test_support.h"
#include "vendor_functions.h"

namespace sim {
namespace {

using platform::DataDirection;
using platform::PassThroughRequest;

class SimStorageTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    folder_ = CreateDrive(DriveConfig{});
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr) << platform::GetLastError();
  }
  void CloseDrives() override { EXPECT_TRUE(platform::CloseDrive(drive_)); }

  std::string folder_;
  HANDLE drive_ = nullptr;
};

TEST_F(SimStorageTest, AShortDataInShowsItsResidualCount) {
  constexpr uint8_t kUntouched = 0xEE;
  for (size_t length : {kInquiryReplySize, kInquiryReplySize + 1, size_t{1024}, size_t{64}}) {
    std::vector<uint8_t> data(length, kUntouched);
    PassThroughRequest request;
    testing::Block block = testing::InquiryBlock();
    std::copy(block.begin(), block.end(), request.cdb.begin());
    request.direction = DataDirection::kIn;
    request.transfer_length = static_cast<uint32_t>(length);
    request.data = data.data();
    request.residual = 0xFFFF;  // left over from an earlier request: must be replaced
    ASSERT_TRUE(platform::ScsiPassThroughDirect(drive_, request)) << length;
    EXPECT_EQ(request.scsi_status, platform::kScsiGood) << length;
    const size_t expected = length > kInquiryReplySize ? length - kInquiryReplySize : 0;
    EXPECT_EQ(request.residual, expected) << length;
  }
}

TEST_F(SimStorageTest, ACheckConditionIsASuccessfulRequestWithStatusAndSense) {
  PassThroughRequest request;
  // A vendor block for a module the controller does not have.
  testing::Block block = testing::VendorBlock(0, 0, "ABCD");
  std::copy(block.begin(), block.end(), request.cdb.begin());
  ASSERT_TRUE(platform::ScsiPassThroughDirect(drive_, request));
  EXPECT_EQ(request.scsi_status, platform::kScsiCheckCondition);
  ASSERT_EQ(request.sense_length, choice::kSenseLength);
  EXPECT_EQ(request.sense[2], choice::kSenseKeyIllegalRequest);
  EXPECT_EQ(request.sense[12], choice::kAscInvalidFieldInCdb);

  // No firmware module is called ABCD.
  Refusals(folder_).Expect("ABCD/0", 1);
}

// Module NAND's replies of fixed size, read into a longer buffer: the device sends its reply, the
// rest of the buffer reads zeros, and the residual count says how much it did not send.
TEST_F(SimStorageTest, AShortNandReplyShowsItsResidualCount) {
  ASSERT_TRUE(platform::CloseDrive(drive_));
  DriveConfig config;
  config.initial_state = ControllerState::kExecuteFirmware;
  folder_ = CreateDrive(config);
  drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
  ASSERT_NE(drive_, nullptr) << platform::GetLastError();

  constexpr uint8_t kNandIndex = 1;  // the execute firmware lists INQU, NAND
  struct Case {
    const char* what;
    testing::Block block;
    uint32_t length;
    size_t reply;
  };
  const Case cases[] = {
      {"status", testing::VendorBlock(kNandIndex, vendor::nand::kStatus, "NAND", {{9, 64}}), 64,
       choice::kNandStatusSize},
      {"configuration read",
       testing::VendorBlock(kNandIndex, vendor::nand::kConfigurationRead, "NAND"), 1024,
       choice::kAttributeTableSize},
      {"feature read", testing::VendorBlock(kNandIndex, vendor::nand::kFeatureRead, "NAND"), 8, 1},
      {"parameter page",
       testing::VendorBlock(kNandIndex, vendor::nand::kParameterPage, "NAND",
                            {{8, 0x02}, {9, 0x00}, {11, choice::kNandParameterPageOnfi}}),
       512, 256},
      {"status read whole",
       testing::VendorBlock(kNandIndex, vendor::nand::kStatus, "NAND", {{9, 10}}),
       choice::kNandStatusSize, choice::kNandStatusSize},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.length, 0xEE);
    PassThroughRequest request;
    std::copy(c.block.begin(), c.block.end(), request.cdb.begin());
    request.direction = DataDirection::kIn;
    request.transfer_length = c.length;
    request.data = data.data();
    ASSERT_TRUE(platform::ScsiPassThroughDirect(drive_, request)) << c.what;
    ASSERT_EQ(request.scsi_status, platform::kScsiGood) << c.what;
    EXPECT_EQ(request.residual, c.length - c.reply) << c.what;
    EXPECT_EQ(std::count(data.begin() + static_cast<std::ptrdiff_t>(c.reply), data.end(), 0),
              static_cast<std::ptrdiff_t>(c.length - c.reply))
        << c.what;
  }
}

}  // namespace
}  // namespace sim
