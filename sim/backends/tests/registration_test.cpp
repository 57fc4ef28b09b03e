// The one registration call: repeated and concurrent calls leave one working "sim:" backend.
#include "sim/platform_backends.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace sim {
namespace {

TEST(RegisterPlatformBackends, CanBeCalledAgainFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { RegisterPlatformBackends(); });
  for (std::thread& thread : threads) thread.join();
  platform::PathBackendMatch match = platform::MatchPathBackend("sim:/drives/one");
  EXPECT_TRUE(match.registered);
  EXPECT_NE(match.backends.storage, nullptr);
  EXPECT_NE(match.backends.disk, nullptr);
  EXPECT_NE(match.backends.topology, nullptr);
  EXPECT_NE(match.backends.control_pipe, nullptr);
  // The simulator answers for a folder that holds no drive: no longer kNoBackend.
  platform::SetLastError(platform::error::kSuccess);
  EXPECT_EQ(platform::OpenDrive("sim:/no/such/drive/folder"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::error::kFileNotFound);
}

}  // namespace
}  // namespace sim
