// Paths of backends outside the platform: a registered prefix reaches its openers, and a "sim:"
// path in a program that registered no simulator fails with kNoBackend instead of being opened
// as a file.
#include "platform/backend_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/device_open.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"

namespace platform {
namespace {

// This test program never registers the simulator: every "sim:" open fails the same clear way.
TEST(BackendRegistry, ASimPathWithoutARegisteredBackendFailsClearly) {
  struct Case {
    const char* what;
    std::function<bool()> open;
  };
  const std::vector<Case> cases = {
      {"OpenDrive", [] { return OpenDrive("sim:/drives/one") != nullptr; }},
      {"OpenDevice", [] { return OpenDevice("sim:/drives/one") != nullptr; }},
      {"OpenUsbTopology", [] { return OpenUsbTopology("sim:/stations/one") != nullptr; }},
      {"SelectUsbTopology", [] { return SelectUsbTopology("sim:/stations/one"); }},
  };
  for (const Case& c : cases) {
    SetLastError(error::kSuccess);
    EXPECT_FALSE(c.open()) << c.what;
    EXPECT_EQ(GetLastError(), error::kNoBackend) << c.what;
  }
  PathBackendMatch match = MatchPathBackend("sim:/drives/one");
  EXPECT_TRUE(match.prefixed);
  EXPECT_FALSE(match.registered);
  EXPECT_EQ(match.target, "/drives/one");
  const std::string text = NoBackendText("sim:/drives/one");
  EXPECT_NE(text.find("\"sim:\""), std::string::npos) << text;
  EXPECT_NE(text.find("sim::RegisterPlatformBackends"), std::string::npos) << text;
}

// A prefix of its own ("rec:") stands for any backend library: its openers get the path after
// the prefix, and a service it does not offer is not supported.
class TargetDevice final : public StorageDevice {
 public:
  explicit TargetDevice(std::string_view target) : target(target) {}
  bool PassThrough(PassThroughRequest&, uint32_t&) override { return true; }
  const std::string target;
};

std::unique_ptr<StorageDevice> OpenTarget(std::string_view target, uint32_t&) {
  return std::make_unique<TargetDevice>(target);
}

TEST(BackendRegistry, ARegisteredPrefixReachesItsOpeners) {
  PathBackends backends;
  backends.storage = &OpenTarget;
  ASSERT_TRUE(RegisterPathBackends("rec:", backends));
  HANDLE drive = OpenDrive("rec:unit/7");
  ASSERT_NE(drive, nullptr);
  auto* device = dynamic_cast<TargetDevice*>(DeviceOfDrive(drive).get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->target, "unit/7");
  EXPECT_TRUE(CloseDrive(drive));

  SetLastError(error::kSuccess);
  EXPECT_EQ(OpenUsbTopology("rec:station"), nullptr);
  EXPECT_EQ(GetLastError(), error::kNotSupported);
  SetLastError(error::kSuccess);
  EXPECT_EQ(OpenDevice("rec:unit/7"), nullptr);
  EXPECT_EQ(GetLastError(), error::kNotSupported);

  SetLastError(error::kSuccess);
  EXPECT_FALSE(RegisterPathBackends("", backends));
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);
}

}  // namespace
}  // namespace platform
