// The table of live handles that every library's exports look their handles up in.
#include "platform/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using platform::HandleTable;

// Tracks how many instances are alive through an int the test owns, which must outlive them all.
// Build it in place with make_shared: a copy would skip the increment but still decrement.
struct Counted {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  ~Counted() { --*alive; }
  int* alive;
};

uintptr_t ValueOf(void* handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

// The family sits in the top 8 bits of a handle and a counter fills the rest. With a 64-bit
// uintptr_t the shift is 64 - 8 = 56, so family 0x5A gives handles of the form 0x5A << 56 |
// counter.
constexpr int kFamilyShift = std::numeric_limits<uintptr_t>::digits - 8;

TEST(HandleTableTest, HandlesAreNeverGivenTwiceAndCarryTheirFamily) {
  HandleTable<int> table(0x5A);
  std::set<void*> seen;
  for (int i = 0; i < 100; ++i) {
    void* handle = table.Add(std::make_shared<int>(i));
    ASSERT_NE(handle, nullptr);
    // The set keeps removed handles too, so giving out a freed value again would fail the insert.
    EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " given twice";
    EXPECT_EQ(ValueOf(handle) >> kFamilyShift, 0x5Au);
    ASSERT_NE(table.Find(handle), nullptr);
    EXPECT_EQ(*table.Find(handle), i);
    // Removing every other one leaves room that must not be given again.
    if (i % 2 == 0) {
      EXPECT_NE(table.Remove(handle), nullptr);
    }
  }
  // The 50 even values of i were removed and the 50 odd ones remain.
  EXPECT_EQ(table.size(), 50u);
  EXPECT_EQ(table.Add(nullptr), nullptr);
}

TEST(HandleTableTest, ClosedNullAndForeignHandlesAreNotFound) {
  HandleTable<int> ze_table(0x5A);
  HandleTable<int> sort_table(0x53);
  void* handle = ze_table.Add(std::make_shared<int>(7));
  void* other = sort_table.Add(std::make_shared<int>(8));
  ASSERT_NE(handle, nullptr);
  // The same count in both tables, and still each table's handle is foreign to the other.
  EXPECT_EQ(ValueOf(handle) & ((uintptr_t{1} << kFamilyShift) - 1),
            ValueOf(other) & ((uintptr_t{1} << kFamilyShift) - 1));
  EXPECT_EQ(sort_table.Find(handle), nullptr);
  EXPECT_EQ(ze_table.Find(other), nullptr);
  EXPECT_EQ(sort_table.Remove(handle), nullptr);
  EXPECT_EQ(ze_table.Find(nullptr), nullptr);
  // A valid address that no table gave out must be reported as not found.
  int local = 0;
  EXPECT_EQ(ze_table.Find(&local), nullptr);

  std::shared_ptr<int> removed = ze_table.Remove(handle);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(*removed, 7);
  EXPECT_EQ(ze_table.Find(handle), nullptr);
  EXPECT_EQ(ze_table.Remove(handle), nullptr);  // a second close finds nothing
}

TEST(HandleTableTest, AnObjectInUseLivesUntilItsLastUserLetsGo) {
  int alive = 0;
  HandleTable<Counted> table(1);
  void* handle = table.Add(std::make_shared<Counted>(&alive));
  std::shared_ptr<Counted> in_use = table.Find(handle);
  ASSERT_NE(in_use, nullptr);
  // The pointer Remove returns is a temporary that is gone after this statement, which leaves
  // in_use as the sole owner.
  EXPECT_NE(table.Remove(handle), nullptr);
  EXPECT_EQ(alive, 1);
  in_use.reset();
  EXPECT_EQ(alive, 0);
}

TEST(HandleTableTest, ATableThatHasGivenEveryValueRefusesInsteadOfWrappingRound) {
  constexpr uintptr_t kMaxCounter = (uintptr_t{1} << kFamilyShift) - 1;
  // The second argument is the counter before the first Add, so that Add gets kMaxCounter, the
  // last value that fits below the family bits.
  HandleTable<int> table(0x5A, kMaxCounter - 1);
  void* last = table.Add(std::make_shared<int>(1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(ValueOf(last), uintptr_t{0x5A} << kFamilyShift | kMaxCounter);
  EXPECT_EQ(table.Add(std::make_shared<int>(2)), nullptr);
  // Removing the entry does not free its number, so the next Add is still refused.
  EXPECT_NE(table.Remove(last), nullptr);
  EXPECT_EQ(table.Add(std::make_shared<int>(3)), nullptr);
}

TEST(HandleTableTest, ConcurrentClosesOfOneHandleTakeItOutOnce) {
  HandleTable<int> table(2);
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    void* handle = table.Add(std::make_shared<int>(round));
    // Each thread writes its own int, so no lock is needed; the packed bits of a vector<bool>
    // would race.
    std::vector<int> took(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Several threads may pass Find before one removes the entry, so only the result of Remove
        // decides who took it.
        if (table.Find(handle) != nullptr && table.Remove(handle) != nullptr) took[t] = 1;
      });
    }
    // The threads hold references to this round's locals, so they must end before took is summed
    // and goes out of scope.
    for (std::thread& thread : threads) thread.join();
    int total = 0;
    for (int t : took) total += t;
    EXPECT_EQ(total, 1) << "round " << round;
  }
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
