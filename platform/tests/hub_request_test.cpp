// Hub and host controller handles: the descriptor request record and what a non-hub handle does.
#include "platform/hub_request.h"

#include <gtest/gtest.h>

#include "platform/device_open.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"

namespace platform {
namespace {

using testing::TempFolder;

// Numbers are stored low byte first and without padding: connection index in bytes 0 to 3, request
// type in 4, request in 5, value in 6 and 7, index in 8 and 9, length in 10 and 11. Data starts at
// byte 12, so 0xFCC1 appears as C1 FC.
TEST(UsbDescriptorRequest, TheHeadIsLaidOutByteForByte) {
  UsbDescriptorRequest request;
  request.set_connection_index(0x01020304);
  request.set_request_type(0x80);
  request.set_request(7);
  request.set_value(0xFCC1);
  request.set_index(0x1234);
  request.set_length(0x0200);
  request.data()[0] = 0x5A;
  const std::array<uint8_t, 13> expected = {0x04, 0x03, 0x02, 0x01, 0x80, 0x07, 0xC1,
                                            0xFC, 0x34, 0x12, 0x00, 0x02, 0x5A};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), request.bytes().begin()));
  // The 12 bytes of the head leave 2048 for data.
  EXPECT_EQ(request.bytes().size(), 2060u);
  // Clear wipes the data as well as the head, so a record can be reused without old bytes.
  request.Clear();
  EXPECT_EQ(request.value(), 0);
  EXPECT_EQ(request.data()[0], 0);
}

// Two refusals are told apart: a null handle is invalid, while an open drive is a good handle of
// the wrong kind and gives kNotSupported.
TEST(UsbDescriptorRequest, OnlyAHubHandleTakesOneAndNoLongerThanItsData) {
  UsbDescriptorRequest request;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetDescriptorFromNodeConnection(nullptr, request));
  EXPECT_EQ(GetLastError(), error::kInvalidHandle);

  std::shared_ptr<testing::RecordingDevice::State> state;
  HANDLE drive = testing::OpenRecordingDrive(state);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetDescriptorFromNodeConnection(drive, request));
  EXPECT_EQ(GetLastError(), error::kNotSupported);
  std::string name;
  EXPECT_FALSE(GetRootHubName(drive, name));
  EXPECT_EQ(GetLastError(), error::kNotSupported);
  CloseDrive(drive);
}

}  // namespace
}  // namespace platform
