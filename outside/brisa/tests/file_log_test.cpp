/*
 * Checks a log that appends stamped lines to a file whose path is built from the program folder, a
 * sub-folder, a prefix and the day. The fixture points the program folder at a temporary one and
 * installs a fake clock, so paths and time stamps are exact. Each test sets the sub-path and
 * prefix first, logs, and then reads the files back with Lines.
 */
#include "brisa/file_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"

namespace brisa {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path());
    clock_->SetLocalTime(2026, 12, 12, 20, 5, 9, 42);
  }
  platform::testing::TempFolder folder_;
  // Takes its path from folder_, so it must be declared after it. Relative sub-paths are resolved
  // against this folder.
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  platform::testing::InstalledFakeClock clock_;
};

TEST_F(FileLogTest, OneFilePerPrefixAndDayInItsSubFolder) {
  FileLog log;
  log.SetSubPath("MPLog");
  log.SetLogPreHeader("3_Report_");
  const std::string today = folder_.File("MPLog/3_Report_20261212.log");
  EXPECT_EQ(log.CurrentFilePath(), today);
  ASSERT_TRUE(log.LogMessage(1, "Port %d: %s", 3, "start"));
  // This message ends in a line feed and the one before does not, yet each must fill exactly one
  // line: no blank line, no joined ones.
  ASSERT_TRUE(log.LogMessage(8, "error 0x%X\n", 0x1405u));

  // The same log object must notice the new day at its next message and change files; the two
  // lines of the day before stay as they were.
  clock_->SetLocalTime(2026, 12, 13, 0, 0, 1, 7);
  ASSERT_TRUE(log.LogMessage(2, "after midnight"));

  FileLog other;
  other.SetSubPath("MPLog");
  other.SetLogPreHeader("4_Report_");
  ASSERT_TRUE(other.LogMessage(1, "port four"));

  EXPECT_EQ(Lines(today), (std::vector<std::string>{"2026/12/12 20:05:09.042 [1] Port 3: start",
                                                    "2026/12/12 20:05:09.042 [8] error 0x1405"}));
  EXPECT_EQ(Lines(folder_.File("MPLog/3_Report_20261213.log")),
            (std::vector<std::string>{"2026/12/13 00:00:01.007 [2] after midnight"}));
  EXPECT_EQ(Lines(folder_.File("MPLog/4_Report_20261213.log")),
            (std::vector<std::string>{"2026/12/13 00:00:01.007 [1] port four"}));
}

TEST_F(FileLogTest, SwitchedOffItWritesNothingAndAnAbsoluteFolderIsUsedAsGiven) {
  FileLog log;
  const std::string absolute = folder_.File("elsewhere/Handler_Log");
  log.SetSubPath(absolute.c_str());
  log.SetLogPreHeader("SN_");
  log.EnableLLog(false);
  EXPECT_FALSE(log.IsLogEnabled());
  EXPECT_FALSE(log.LogMessage(1, "not written"));
  // While switched off, the log must not even create its folder.
  EXPECT_FALSE(std::filesystem::exists(absolute));
  log.EnableLLog(true);
  ASSERT_TRUE(log.LogMessage(4, "link missing"));
  EXPECT_EQ(Lines(absolute + "/SN_20261212.log"),
            (std::vector<std::string>{"2026/12/12 20:05:09.042 [4] link missing"}));

  // A folder that cannot be made is reported.
  std::ofstream(folder_.File("a_file")) << "x";
  // "a_file" is a regular file, so no folder can be made beneath it and the message has to fail.
  log.SetSubPath(folder_.File("a_file/sub").c_str());
  EXPECT_FALSE(log.LogMessage(1, "nowhere to go"));
}

TEST_F(FileLogTest, TwoThreadsNeverMixTheirLines) {
  FileLog log;
  log.SetSubPath("MPLog");
  log.SetLogPreHeader("1_Report_");
  constexpr int kLines = 300;
  const std::string long_text(200, 'x');
  // Both threads use the one log object with no lock around the calls, so keeping lines whole is
  // up to LogMessage. Its result is ignored here; a lost line shows up in the count of 600 below.
  auto writer = [&](char name) {
    for (int i = 0; i < kLines; ++i) log.LogMessage(1, "%c %d %s", name, i, long_text.c_str());
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();
  const std::vector<std::string> lines = Lines(log.CurrentFilePath());
  ASSERT_EQ(lines.size(), 2u * kLines);
  // The fake clock stands still, so every line carries the same stamp. Exactly 200 'x' at the end
  // rules out a cut line or one with a second line run into it.
  const std::regex shape("2026/12/12 20:05:09\\.042 \\[1\\] ([AB]) (\\d+) x{200}");
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    // Holds the number due next for this line's thread, 'A' at index 0 and 'B' at 1. A lost,
    // repeated or swapped line breaks the sequence.
    int& expected = next[m[1].str()[0] - 'A'];
    EXPECT_EQ(std::stoi(m[2].str()), expected) << "each thread's lines in its order";
    ++expected;
  }
}

}  // namespace
}  // namespace brisa
