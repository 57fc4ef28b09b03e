#include <gtest/gtest.h>

#include "platform/testing/isolated_shared_folder.h"

// The main of the test programs: each runs with machine-wide semaphores of its own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::testing::IsolatedSharedFolder shared_folder;
  return RUN_ALL_TESTS();
}
