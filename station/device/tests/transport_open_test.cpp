// Opening, adopting and closing a transport, and the port index that selects the tunnel.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device_folders.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "transport_test_support.h"

namespace station {
namespace {

using platform::testing::TempFolder;

// Each test gets a simulated drive of its own and a temporary folder for paths that lead nowhere.
// The drive checks its refusals when it goes, so a test here also fails if the drive refused a
// command, as none is declared.
class TransportOpenTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  testing::SimDrive drive_;
  // Must stay below drive_: members are initialised in the order of their declaration, and this
  // one reads the drive's path.
  std::string drive_path_ = drive_.path();
};

TEST_F(TransportOpenTest, ASimulatedDriveOpensAndClosesOnce) {
  CDriveTransport transport;
  EXPECT_FALSE(transport.IsOpen());
  // Close answers whether it closed something: false before the first open, true once after it,
  // then false again.
  EXPECT_FALSE(transport.Close());
  ASSERT_TRUE(transport.Open(drive_path_.c_str()));
  EXPECT_TRUE(transport.IsOpen());
  EXPECT_NE(transport.GetHandle(), nullptr);
  EXPECT_EQ(transport.GetPath(), drive_path_);
  EXPECT_EQ(transport.Route(), TransportRoute::kDirectPassThrough);
  EXPECT_TRUE(transport.Close());
  EXPECT_EQ(transport.GetHandle(), nullptr);
  EXPECT_FALSE(transport.Close());
}

TEST_F(TransportOpenTest, AFailedOpenLeavesTheTransportClosed) {
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(drive_path_.c_str()));
  std::string missing = "sim:" + folder_.File("none");
  // Cleared first, so that the code read below can only come from the failed open.
  platform::SetLastError(0);
  EXPECT_FALSE(transport.Open(missing.c_str()));
  EXPECT_EQ(platform::GetLastError(), platform::error::kFileNotFound);
  EXPECT_FALSE(transport.IsOpen());
  // The path of the attempt is kept although nothing opened. The formatted opens in the next test
  // are read back this way.
  EXPECT_EQ(transport.GetPath(), missing);
  EXPECT_FALSE(transport.Close());
  EXPECT_FALSE(transport.Open(nullptr));
}

TEST_F(TransportOpenTest, TheFormattedOpensUseTheirPaths) {
  CDriveTransport transport;
  EXPECT_FALSE(transport.OpenVolume('E'));
  EXPECT_EQ(transport.GetPath(), "\\\\.\\E:");
  EXPECT_FALSE(transport.OpenPhysicalDrive(3));
  EXPECT_EQ(transport.GetPath(), "\\\\.\\PHYSICALDRIVE3");
  EXPECT_FALSE(transport.OpenHostController(12));
  EXPECT_EQ(transport.GetPath(), "\\\\.\\HCD12");
}

TEST_F(TransportOpenTest, AnAdoptedHandleIsClosedByTheTransport) {
  HANDLE handle = platform::OpenDrive(drive_path_.c_str());
  ASSERT_NE(handle, nullptr);
  {
    CDriveTransport transport;
    ASSERT_TRUE(transport.Adopt(handle, drive_path_.c_str()));
    EXPECT_TRUE(transport.IsOpen());
  }
  // No Close was called: the destructor at the end of the block gave up the handle, so it no
  // longer leads to a device.
  EXPECT_EQ(platform::DeviceOfDrive(handle), nullptr);

  CDriveTransport transport;
  // All bits set is the platform's invalid handle value. Adopt must turn it away like null, and
  // GetHandle then gives null, not the value passed in.
  EXPECT_FALSE(transport.Adopt(reinterpret_cast<HANDLE>(~uintptr_t{0}), "none"));
  EXPECT_FALSE(transport.IsOpen());
  EXPECT_EQ(transport.GetHandle(), nullptr);
  EXPECT_FALSE(transport.Adopt(nullptr, "none"));
  EXPECT_FALSE(transport.Close());
}

TEST_F(TransportOpenTest, ClosingForgetsThePortSoAPlainOpenTakesThePassThrough) {
  CDriveTransport transport;
  testing::AttachRecordingHub(transport, 2);
  ASSERT_EQ(transport.GetPortIndex(), 2u);
  ASSERT_EQ(transport.Route(), TransportRoute::kHubDescriptorTunnel);
  EXPECT_TRUE(transport.Close());
  EXPECT_EQ(transport.GetPortIndex(), kNoPortIndex);

  testing::AttachRecordingHub(transport, 2);
  // Opening another path closes the hub: its port goes with it.
  ASSERT_TRUE(transport.Open(drive_path_.c_str()));
  EXPECT_EQ(transport.GetPortIndex(), kNoPortIndex);
  EXPECT_EQ(transport.Route(), TransportRoute::kDirectPassThrough);
}

TEST_F(TransportOpenTest, AHubThatDoesNotOpenLeavesNoPortBehind) {
  testing::SimStation station(sim::StationLayout{0, 4, 0});
  CDriveTransport transport;
  // Had port 4 stayed set after this failure, Route would choose the tunnel for the drive opened
  // next.
  EXPECT_FALSE(transport.OpenOnHubPort("\\\\.\\USB#NO_SUCH_HUB", 4));
  EXPECT_EQ(transport.GetPortIndex(), kNoPortIndex);
  // So the next plain open is not sent down a tunnel.
  ASSERT_TRUE(transport.Open(drive_path_.c_str()));
  EXPECT_EQ(transport.Route(), TransportRoute::kDirectPassThrough);
}

}  // namespace
}  // namespace station
