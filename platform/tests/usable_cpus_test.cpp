// The processor count follows the affinity mask, so a process pinned by taskset sees its own
// share of the machine.
#include "platform/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

// The processors of the calling thread's mask, in order.
std::vector<int> MaskCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Pins a thread of its own to the first `count` processors of the mask and counts there.
uint32_t CountPinnedTo(const std::vector<int>& cpus, size_t count) {
  uint32_t seen = 0;
  std::thread pinned([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
    if (::sched_setaffinity(0, sizeof(set), &set) != 0) return;
    seen = UsableCpuCount();
  });
  pinned.join();
  return seen;
}

TEST(UsableCpusTest, CountsTheProcessorsOfTheAffinityMask) {
  const std::vector<int> cpus = MaskCpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(UsableCpuCount(), cpus.size());
  EXPECT_EQ(CountPinnedTo(cpus, 1), 1u);
  if (cpus.size() >= 2) {
    EXPECT_EQ(CountPinnedTo(cpus, 2), 2u);
  }
}

}  // namespace
}  // namespace platform
