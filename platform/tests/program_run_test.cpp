// The host's tools run as child processes: arguments as they stand, exit codes, the limit.
#include "platform/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

TEST(ProgramRunTest, ArgumentsReachTheProgramAsTheyStand) {
  const ProgramResult echo =
      RunProgram({"printf", "[%s]", "a;b $(x)", "two words", "*", ""}, 10000);
  EXPECT_TRUE(echo.Succeeded());
  EXPECT_EQ(echo.output, "[a;b $(x)][two words][*][]");
  const ProgramResult environment =
      RunProgram({"sh", "-c", "echo $STATION_TEST_VALUE"}, 10000, {"STATION_TEST_VALUE=given"});
  EXPECT_EQ(environment.output, "given\n");
}

TEST(ProgramRunTest, ExitCodesMissingProgramsAndTheLimit) {
  const ProgramResult failed = RunProgram({"sh", "-c", "echo why >&2; exit 7"}, 10000);
  EXPECT_TRUE(failed.started);
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_EQ(failed.exit_code, 7);
  EXPECT_EQ(failed.output, "why\n");

  const ProgramResult missing = RunProgram({"no-such-station-tool"}, 10000);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.output.find("no such program"), std::string::npos);
  EXPECT_FALSE(RunProgram({}, 10000).started);

  // A program past its limit is killed; the wait is for the child, a tenth of a second here.
  const ProgramResult slow = RunProgram({"sleep", "30"}, 100);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.Succeeded());
}

TEST(ProgramRunTest, AnOverrideStandsInForATool) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string script = folder.File("stand-in");
  std::ofstream(script) << "#!/bin/sh\necho stand-in\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  {
    ScopedProgramOverride stand_in("mkfs.exfat", script);
    EXPECT_EQ(FindProgram("mkfs.exfat"), script);
    EXPECT_EQ(RunProgram({"mkfs.exfat"}, 10000).output, "stand-in\n");
  }
  EXPECT_NE(FindProgram("mkfs.exfat"), script);
  EXPECT_TRUE(FindProgram("").empty());
}

}  // namespace
}  // namespace platform
