// The host's disk under the drives fails in the middle of their runs: each port fails with the
// run's own error and names the cause beside it, the station's serial counter keeps what was
// issued, and once the disk is mended the same drives produce and check clean, with as many good
// blocks as a drive that never met the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sim/checker/drive_volume.h"
#include "sim/drive_counters.h"
#include "sim/drive_faults.h"
#include "station/texts/mp_status_code.h"
#include "volume_test_support.h"
#include "worker_test_support.h"
#include "ze_api.h"

namespace station::port {
namespace {

using testing::WorkerInputs;
using testing::WorkerRun;

class WorkerHostDiskTest : public testing::WorkerSuite {
 protected:
  // A low-level run sorts the flash again, so the disk fails among the flash's own writes; the
  // host steps write the booted disk.
  static WorkerInputs Inputs() {
    WorkerInputs in = testing::MakeWorkerInputs();
    in.settings.LowLevelFormat = 1;
    in.settings.Initial_CopyTest = 1;
    in.settings.Percentage = 10;
    in.settings.Initial_Format = 1;
    in.settings.Check_FAT32 = 1;
    return in;
  }

  // The drive checked from outside, flash and volume; its report for the comparison.
  static sim::check::CheckReport Check(const std::string& folder, const WorkerRun& run) {
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.label = "WORKER";
    expect.serial = run.port.serial_number;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    std::string reason;
    EXPECT_TRUE(sim::check::CheckDriveVolume(folder, expect, &flash, &volume, &reason)) << reason;
    EXPECT_TRUE(flash.clean()) << sim::check::FormatReport(flash);
    EXPECT_TRUE(volume.clean()) << sim::check::FormatVolumeReport(volume);
    return flash;
  }

  static void SetDisk(const std::string& folder, const std::string& text) {
    sim::HostDisk disk;
    std::string reason;
    ASSERT_TRUE(sim::ParseHostDisk(text, &disk, &reason)) << reason;
    ASSERT_TRUE(sim::SetHostDisk(folder, disk, &reason)) << reason;
  }

  static sim::NandTotals Totals(const std::string& folder) {
    sim::DriveCounters counters;
    std::string reason;
    EXPECT_TRUE(sim::ReadDriveCounters(folder, &counters, &reason)) << reason;
    return counters.nand;
  }
};

struct DiskCase {
  const char* name;
  uint32_t arm_at;     // the message at which the disk fails; 0: before the run
  const char* disk;    // the host disk from then on
  const char* reason;  // the system's words the cause gives
};

// The commands of a drive's refusal log, each of which must be one the host's files failed for
// `reason`; a refusal of any other kind is left undeclared, and fails the test.
std::map<std::string, uint64_t> HostFailures(const std::string& folder, const std::string& reason) {
  std::ifstream in(folder + "/refusals.log");
  std::map<std::string, uint64_t> commands;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string why = line.substr(tab + 1);
    if (why.starts_with("the drive's own files failed: " + folder + "/") &&
        why.ends_with(": " + reason)) {
      ++commands[line.substr(0, tab)];
    }
  }
  return commands;
}

TEST_F(WorkerHostDiskTest, EachPortNamesTheFailedDiskAndProducesOnceItIsMended) {
  // A drive that never meets the fault: what the others must come to.
  const std::string reference = SortedDrive();
  WorkerInputs reference_in = Inputs();
  const WorkerRun produced = Run(reference, reference_in, nullptr);
  ASSERT_EQ(produced.result, 1u) << std::hex << produced.last_error;
  const sim::check::CheckReport expected = Check(reference, produced);

  // Each failure in another part of the run: the sorting's programs, the table build, the
  // system blocks, the booted disk of the host steps.
  const DiskCase cases[] = {
      {"full disk in the sorting", 0, "full,after:40", "No space left on device"},
      {"full disk in the table build", ZE_MSG_PREFORMAT, "full", "No space left on device"},
      {"read-only disk at the system blocks", ZE_MSG_WRITE_LINF, "read-only",
       "Read-only file system"},
      {"full disk under the booted drive", texts::MP_STATUS_COPY_TEST, "full",
       "No space left on device"},
      {"I/O error in the sorting", 0, "io-error,after:200", "Input/output error"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLetters();
    const std::string folder = SortedDrive();
    const std::string canonical = std::filesystem::canonical(folder).string();
    testing::RecordingWindow window;
    if (c.arm_at == 0) {
      SetDisk(folder, c.disk);
    } else {
      window.on_code_at = c.arm_at;
      window.on_code = [&] { SetDisk(folder, c.disk); };
    }
    WorkerInputs in = Inputs();
    const std::string counter = in.counter;
    const WorkerRun failed = Run(folder, in, &window);
    EXPECT_EQ(failed.result, 0u);
    EXPECT_EQ(failed.state, PortState::kFailed);
    // The run's error stays its own; the cause beside it names the file and the reason.
    EXPECT_TRUE(failed.cause.starts_with("the simulated drive's files cannot be ")) << failed.cause;
    EXPECT_NE(failed.cause.find(std::string(": ") + c.reason + " (" + canonical + "/"),
              std::string::npos)
        << failed.cause;
    // The setting file's counter moved for a serial given, else not at all.
    CProductionSetting saved;
    std::string setting_file = place_.program + "/setting.dat";
    ASSERT_NE(saved.Load(setting_file), 0);
    EXPECT_EQ(saved.serialNumber, failed.port.serial_number.empty() ? counter : in.counter);
    // The flash took no fault of the host: no page failed its program.
    EXPECT_EQ(Totals(folder).program_failures, 0u);
    const std::map<std::string, uint64_t> refused = HostFailures(canonical, c.reason);
    EXPECT_FALSE(refused.empty()) << "the refusal log names no file the host failed";
    for (const auto& [command, count] : refused) Refusals(folder).Expect(command, count);

    SetDisk(folder, "none");
    ClearLetters();
    WorkerInputs again = Inputs();
    const WorkerRun mended = Run(folder, again, nullptr);
    ASSERT_EQ(mended.result, 1u) << std::hex << mended.last_error;
    const sim::check::CheckReport report = Check(folder, mended);
    EXPECT_EQ(report.mapped_blocks, expected.mapped_blocks);
    EXPECT_EQ(report.table_capacity, expected.table_capacity);
    EXPECT_EQ(mended.port.capacity, produced.port.capacity);
  }
}

}  // namespace
}  // namespace station::port
