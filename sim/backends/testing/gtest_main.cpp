#include <gtest/gtest.h>

#include "platform/testing/isolated_shared_folder.h"
#include "sim/platform_backends.h"

// Test programs that open "sim:" paths run with the simulator's backends in place, as the tools
// do; the test sources themselves register nothing. Each runs with machine-wide semaphores of its
// own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::testing::IsolatedSharedFolder shared_folder;
  sim::RegisterPlatformBackends();
  return RUN_ALL_TESTS();
}
