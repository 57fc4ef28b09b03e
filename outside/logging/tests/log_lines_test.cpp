// What reaches the log file, byte for byte: lines, elapsed time, tables, file handling.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_test_support.h"

namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::TempFolder;
using scrivel_test::ReadFile;
using scrivel_test::ScopedLog;

// Gives each test a log that is switched on and has run.txt open. The tests compare the whole file
// with literal text, which works because time moves only when a test advances the fake clock.
class LogLinesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can rely on an open log.
  void SetUp() override {
    ASSERT_NE(log_.get(), 0u);
    ASSERT_EQ(LOG_CreateFile(log_.get(), folder_.path().c_str(), "run.txt", 128), 1);
    ASSERT_EQ(LOG_Enable(log_.get()), 1);
  }
  // The file can be read while the log is still open because each append is flushed.
  std::string Contents() const { return ReadFile(folder_.File("run.txt")); }

  // Members are destroyed in reverse order, so the log closes its file before the clock and the
  // folder go away.
  TempFolder folder_;
  InstalledFakeClock clock_;  // installed before the log, whose elapsed time counts from now
  ScopedLog log_;
};

TEST_F(LogLinesTest, LinesCarryLevelElapsedTimeAndTextAsGiven) {
  struct Case {
    uint64_t advance_ms;
    int level;
    const char* text;
    const char* expected;
  };
  // The advances add up: 0, 1250, 61,250 and 3,661,250 ms, and the last step reaches 93,784,005
  // ms, shown as 26:03:04.005 because hours run past 24. Text is not trimmed: the line end in
  // "Port:3\n" leaves a blank line after it, and an empty text still leaves the space after the
  // prefix.
  const std::vector<Case> cases = {
      {0, 0, "ZE DLL MP Start", "L0 [00:00:00.000] ZE DLL MP Start\n"},
      {1250, 1, "Flash ID:98DE", "L1 [00:00:01.250] Flash ID:98DE\n"},
      {60'000, 2, "Port:3\n", "L2 [00:01:01.250] Port:3\n\n"},
      {3'600'000, 3, "", "L3 [01:01:01.250] \n"},
      {(25 * 3600 + 2 * 60 + 2) * 1000ull + 755, -1, "late", "L-1 [26:03:04.005] late\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    clock_->Advance(c.advance_ms);
    EXPECT_EQ(LOG_WriteLine(log_.get(), c.text, c.level), 1) << c.text;
    expected += c.expected;
  }
  EXPECT_EQ(Contents(), expected);
}

// The pair brackets a stretch of lines without the prefix, tables included.
TEST_F(LogLinesTest, ElapsedTimeBracketLeavesThePrefixOutInside) {
  const uint8_t bytes[] = {0x01, 0xAB};
  clock_->Advance(2000);
  LOG_WriteLine(log_.get(), "before", 0);
  ASSERT_EQ(LOG_EnableInsertElapsedTime(log_.get()), 1);
  LOG_WriteLine(log_.get(), "[ Setting ]", 0);
  LOG_WriteTable(log_.get(), bytes, 2, 1, 16);
  ASSERT_EQ(LOG_DisableInsertElapsedTimee(log_.get()), 1);
  // The bracket only hides the time and does not restart it, so the next line shows 2000 + 5 ms.
  clock_->Advance(5);
  LOG_WriteLine(log_.get(), "after", 1);
  EXPECT_EQ(Contents(),
            "L0 [00:00:02.000] before\n"
            "L0 [ Setting ]\n"
            "L1 0000: 01 AB\n"
            "L1 [00:00:02.005] after\n");
}

TEST_F(LogLinesTest, ElapsedTimeCountsFromEachLogsOwnStart) {
  clock_->Advance(500);
  // Created 500 ms after the fixture's log. After 200 ms more, the first log shows 700 and this
  // one 200.
  ScopedLog later;
  ASSERT_EQ(LOG_CreateFile(later.get(), folder_.path().c_str(), "later.txt", 128), 1);
  LOG_Enable(later.get());
  clock_->Advance(200);
  LOG_WriteLine(log_.get(), "x", 0);
  LOG_WriteLine(later.get(), "y", 0);
  EXPECT_EQ(Contents(), "L0 [00:00:00.700] x\n");
  EXPECT_EQ(ReadFile(folder_.File("later.txt")), "L0 [00:00:00.200] y\n");
}

TEST_F(LogLinesTest, TablesAreHexRowsOfTheGivenWidth) {
  std::vector<uint8_t> bytes(20);
  // The cast keeps the low byte: 15 * 0x11 is 0xFF, and 16 * 0x11 is 0x110, stored as 0x10. The
  // second row of the first table therefore begins with 10.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 0x11);
  ASSERT_EQ(LOG_WriteTable(log_.get(), bytes.data(), 20, 1, 16), 1);
  // Offsets count from the pointer passed in, not from the start of the vector, so this table
  // begins at 0000 again and its second row is at 0004.
  ASSERT_EQ(LOG_WriteTable(log_.get(), bytes.data() + 14, 6, 0, 4), 1);
  EXPECT_EQ(Contents(),
            "L1 [00:00:00.000] 0000: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"
            "L1 [00:00:00.000] 0010: 10 21 32 43\n"
            "L0 [00:00:00.000] 0000: EE FF 10 21\n"
            "L0 [00:00:00.000] 0004: 32 43\n");
}

TEST_F(LogLinesTest, TableOffsetsWidenPastFourDigits) {
  // 65,537 bytes make 4096 full rows, the last at FFF0, and one more byte at 10000. Four digits
  // are a minimum width, so the fifth is not cut off.
  std::vector<uint8_t> bytes(0x10001, 0x5A);
  ASSERT_EQ(LOG_WriteTable(log_.get(), bytes.data(), static_cast<int>(bytes.size()), 1, 16), 1);
  const std::string contents = Contents();
  // The leading line end pins the match to the start of a row.
  const std::string tail =
      "\nL1 [00:00:00.000] FFF0: 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A\n"
      "L1 [00:00:00.000] 10000: 5A\n";
  // Without this check a shorter file would make the subtraction below wrap, and substr would
  // throw.
  ASSERT_GE(contents.size(), tail.size());
  EXPECT_EQ(contents.substr(contents.size() - tail.size()), tail);
}

TEST_F(LogLinesTest, EmptyTableWritesNothing) {
  // A null pointer is accepted here because the length is 0; the call succeeds without writing
  // even a prefix.
  EXPECT_EQ(LOG_WriteTable(log_.get(), nullptr, 0, 1, 16), 1);
  EXPECT_EQ(Contents(), "");
}

TEST_F(LogLinesTest, BadTableArgumentsAreRefused) {
  const uint8_t bytes[4] = {};
  struct Case {
    const char* what;
    const void* data;
    int length;
    int bytes_per_row;
  };
  // Each case breaks one argument and keeps the others valid, so a wrong result points at that
  // check. 65 is the first width above the limit.
  const std::vector<Case> cases = {
      {"null data", nullptr, 4, 16},        {"negative length", bytes, -1, 16},
      {"zero row width", bytes, 4, 0},      {"negative row width", bytes, 4, -16},
      {"row width above 64", bytes, 4, 65},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LOG_WriteTable(log_.get(), c.data, c.length, 1, c.bytes_per_row), 0) << c.what;
  }
  EXPECT_EQ(LOG_WriteLine(log_.get(), nullptr, 0), 0);
  EXPECT_EQ(Contents(), "");
}

// Leaves the file and the switch to each test, since these tests are about what happens when one
// of them is missing or changes.
class LogFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  InstalledFakeClock clock_;
  ScopedLog log_;
};

TEST_F(LogFileTest, NothingIsWrittenBeforeTheLogIsOn) {
  ASSERT_EQ(LOG_CreateFile(log_.get(), folder_.path().c_str(), "run.txt", 128), 1);
  // The file is open but the log is off. Such lines are not kept for later: after Enable the file
  // holds only "kept".
  EXPECT_EQ(LOG_WriteLine(log_.get(), "dropped", 0), 0);
  const uint8_t byte = 1;
  EXPECT_EQ(LOG_WriteTable(log_.get(), &byte, 1, 0, 16), 0);
  LOG_Enable(log_.get());
  EXPECT_EQ(LOG_WriteLine(log_.get(), "kept", 0), 1);
  EXPECT_EQ(ReadFile(folder_.File("run.txt")), "L0 [00:00:00.000] kept\n");
}

TEST_F(LogFileTest, NothingIsWrittenWithoutAFile) {
  // The opposite case: switched on, but with no file to write to.
  LOG_Enable(log_.get());
  EXPECT_EQ(LOG_WriteLine(log_.get(), "nowhere", 0), 0);
}

TEST_F(LogFileTest, MissingFoldersAreCreatedWithEitherSeparator) {
  const std::string slash = folder_.path() + "/a/b/log/";
  const std::string backslash = folder_.path() + "\\c\\log\\";
  ASSERT_EQ(LOG_CreateFile(log_.get(), slash.c_str(), "one.txt", 128), 1);
  LOG_Enable(log_.get());
  LOG_WriteLine(log_.get(), "one", 0);
  // Opening a second file on the same handle closes the first. The log stays on, so the next line
  // needs no new Enable.
  ASSERT_EQ(LOG_CreateFile(log_.get(), backslash.c_str(), "two.txt", 128), 1);
  LOG_WriteLine(log_.get(), "two", 0);
  EXPECT_EQ(ReadFile(folder_.File("a/b/log/one.txt")), "L0 [00:00:00.000] one\n");
  EXPECT_EQ(ReadFile(folder_.File("c/log/two.txt")), "L0 [00:00:00.000] two\n");
}

TEST_F(LogFileTest, AnExistingFileIsAppendedTo) {
  std::filesystem::create_directories(folder_.path());
  // The temporary stream closes at the end of this statement, so its text is in the file before
  // the log opens it.
  std::ofstream(folder_.File("run.txt")) << "earlier run\n";
  ASSERT_EQ(LOG_CreateFile(log_.get(), folder_.path().c_str(), "run.txt", 128), 1);
  LOG_Enable(log_.get());
  LOG_WriteLine(log_.get(), "this run", 1);
  EXPECT_EQ(ReadFile(folder_.File("run.txt")), "earlier run\nL1 [00:00:00.000] this run\n");
}

TEST_F(LogFileTest, BadFolderOrNameIsRefusedAndClosesTheOldFile) {
  const std::string folder = folder_.path();
  ASSERT_EQ(LOG_CreateFile(log_.get(), folder.c_str(), "run.txt", 128), 1);
  LOG_Enable(log_.get());
  struct Case {
    const char* what;
    const char* folder;
    const char* name;
    int name_buffer_size;
  };
  const std::vector<Case> cases = {
      {"null folder", nullptr, "x.txt", 128},
      {"empty folder", "", "x.txt", 128},
      {"null name", folder.c_str(), nullptr, 128},
      {"empty name", folder.c_str(), "", 128},
      {"name with a slash", folder.c_str(), "up/x.txt", 128},
      {"name with a backslash", folder.c_str(), "up\\x.txt", 128},
      {"parent name", folder.c_str(), "..", 128},
      {"name not ended inside its buffer", folder.c_str(), "x.txt", 5},
      {"no buffer", folder.c_str(), "x.txt", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LOG_CreateFile(log_.get(), c.folder, c.name, c.name_buffer_size), 0) << c.what;
  }
  // The log is still switched on, so this 0 comes from the missing file.
  EXPECT_EQ(LOG_WriteLine(log_.get(), "after a refused file", 0), 0);
  EXPECT_EQ(ReadFile(folder_.File("run.txt")), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("x.txt")));
  // The name's end exactly at the last byte of its buffer is fine.
  EXPECT_EQ(LOG_CreateFile(log_.get(), folder.c_str(), "x.txt", 6), 1);
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeIsRefused) {
  std::filesystem::create_directories(folder_.path());
  std::ofstream(folder_.File("plain")) << "a file, not a folder";
  // A folder cannot be created below a regular file, so Open gets an error from create_directories
  // and returns before it tries to open anything.
  const std::string below_file = folder_.File("plain") + "/log";
  EXPECT_EQ(LOG_CreateFile(log_.get(), below_file.c_str(), "run.txt", 128), 0);
}

}  // namespace
