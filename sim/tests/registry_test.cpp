/*
 * Checks that opening a drive folder hands out one shared drive object per folder, whatever the
 * spelling of the path and however many threads ask. Folders that hold no drive must give null and
 * a reason. The threaded test sends commands through the shared object at once and then reads the
 * drive's trace file to show that they were numbered and logged one after another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "sim/drive_config.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::TempFolder;

TEST(SimRegistryTest, EverySpellingOfOneFolderSharesOneDrive) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.File("drive"), DriveConfig{}, nullptr));
  TempFolder other;
  ASSERT_TRUE(sim::CreateDrive(other.path(), DriveConfig{}, nullptr));

  // Held to the end of the test, so its address cannot be reused and comparing pointers really
  // tells drives apart.
  std::shared_ptr<Drive> first = Drive::Open(folder.File("drive"), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Drive::Open(folder.File("drive") + "/", nullptr), first);
  EXPECT_EQ(Drive::Open(folder.File("drive/../drive"), nullptr), first);
  // A link cannot be matched by tidying the path text; the folder it leads to has to be resolved.
  std::filesystem::create_directory_symlink(folder.File("drive"), folder.File("link"));
  EXPECT_EQ(Drive::Open(folder.File("link"), nullptr), first);
  EXPECT_NE(Drive::Open(other.path(), nullptr), first);
}

TEST(SimRegistryTest, FoldersWithoutADriveGiveNullAndAReason) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path());
  std::string reason;
  EXPECT_EQ(Drive::Open(folder.path(), &reason), nullptr);
  EXPECT_NE(reason.find("drive.ini"), std::string::npos) << reason;
  // Cleared so that the next check cannot pass on text left by the first failure.
  reason.clear();
  EXPECT_EQ(Drive::Open(folder.File("missing"), &reason), nullptr);
  EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
  EXPECT_EQ(Drive::Open(folder.File("missing"), nullptr), nullptr);
}

TEST(SimRegistryTest, SharedDriveServesOneCommandAtATime) {
  TempFolder folder;
  DriveConfig config;
  config.trace = true;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), config, nullptr));
  testing::RefusalRule refusals;
  refusals.Watch(folder.path(), testing::WatchFrom::kFirstCommand);
  constexpr int kThreads = 4;
  constexpr int kCommands = 50;
  std::shared_ptr<Drive> held = Drive::Open(folder.path(), nullptr);  // one drive for all threads
  ASSERT_NE(held, nullptr);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&folder, &held] {
        std::shared_ptr<Drive> drive = Drive::Open(folder.path(), nullptr);
        // Inside the lambda a failed ASSERT ends this thread's work alone, not the test.
        ASSERT_NE(drive, nullptr);
        std::vector<uint8_t> reply(512);
        EXPECT_EQ(drive.get(), held.get());
        for (int i = 0; i < kCommands; ++i) {
          testing::Run(*drive, testing::InquiryBlock(), DataDirection::kIn, reply);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // The threads' pointers are gone after the join, so this drops the last one the test holds
  // before the log is read.
  held.reset();
  // One drive, one numbering: every sequence number once, every line whole.
  std::string trace = testing::ReadFile(folder.File("trace.log"));
  std::set<int> sequences;
  size_t start = 0;
  int lines = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = trace.substr(start, end - start);
    EXPECT_TRUE(line.ends_with("49 4E 51 55 done status 0x00")) << line;
    // stoi reads the number at the head of the line and stops at the first other character. The
    // set drops repeats, so a number given twice would leave it too small.
    sequences.insert(std::stoi(line));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kCommands);
  // 200 lines with 200 different numbers, the lowest 1 and the highest 200, leave no room for a
  // gap.
  ASSERT_EQ(sequences.size(), size_t{kThreads * kCommands});
  EXPECT_EQ(*sequences.begin(), 1);
  EXPECT_EQ(*sequences.rbegin(), kThreads * kCommands);
  // No fixture does this at the end of a plain TEST, so the rule is checked by hand.
  refusals.Check();
}

}  // namespace
}  // namespace sim
