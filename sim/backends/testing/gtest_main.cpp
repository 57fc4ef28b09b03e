#include <gtest/gtest.h>

#include "sim/platform_backends.h"

// Test programs that open "sim:" paths run with the simulator's backends in place, as the tools
// do; the test sources themselves register nothing.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  sim::RegisterPlatformBackends();
  return RUN_ALL_TESTS();
}
