// The fault matrix: one port's drive faulted in one step while another port runs beside it (and,
// in one case, a whole station's fifteen).
// The fault is armed as the step starts (from the port's own status callback, on its worker
// thread) and taken away as the next one starts, so it meets that step's commands only. The
// faulted port ends as its cell says, within the cell's time on its own clock; the others pass
// with clean volumes, their trees equal to the source, and serials issued once each. A real-time
// watchdog bounds every cell: a run that hangs fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "sim/checker/drive_volume.h"
#include "sim/drive_faults.h"
#include "sim/drive_state.h"
#include "sim/test_firmware.h"
#include "station/texts/mp_error_code.h"
#include "volume_test_support.h"
#include "worker_test_support.h"
#include "ze_api.h"

namespace station::port {
namespace {

using testing::WorkerInputs;
using testing::WorkerRun;

// The ports beside the faulted one in each cell; one case runs a whole station's. One is enough
// to show a fault kept to its port (the shared serial counter, the letter and check locks): each
// passed port costs a whole preload and an outside check, and the cells are many.
constexpr size_t kOtherPorts = 1;
constexpr size_t kStationPorts = 16;
// How long a cell may take in real time before it counts as hung.
constexpr auto kWatchdog = std::chrono::seconds(120);

using PerThreadClock = platform::testing::PerThreadFakeClock;

// The faulted port's ending: PASS, or the code it fails with.
constexpr uint32_t kPass = 0;
// What the port names when the device library's run failed without a code of its own, as it
// does when the controller stops answering its module inquiry ("Preformat status function fail").
constexpr uint32_t kLibraryRunFailed = 0x20001076;
// The device library's "Sorting user stop".
constexpr uint32_t kLibraryUserStop = 0x20004016;

// Arms before the run: the fault's step is the first to send what it names.
constexpr uint32_t kBeforeRun = 0;

struct Cell {
  const char* name;
  uint32_t arm_at;  // the message that starts the step, or kBeforeRun
  std::vector<const char*> faults;
  uint32_t ends;
  uint32_t within_ms;  // on the faulted port's clock, from arming to its ending
  std::function<void(WorkerInputs&)> setup = nullptr;
  // drive.ini [nand] changes made before the run (the flash array's own failures).
  std::function<void(sim::NandConfig&)> nand = nullptr;
  bool stop = false;  // the window asks the port to stop instead of arming a fault
};

// The cause the port names beside its error: what the cell's fault is to the host, or the
// operator's stop; none for a drive that answered every command, refusing some.
std::string ExpectedCause(const Cell& cell) {
  if (cell.stop) return kStoppedByOperator;
  for (const std::string fault : cell.faults) {
    if (fault.ends_with("=removed") || fault.find("=removed,") != std::string::npos) {
      return "the drive left its port";
    }
    if (fault.ends_with("=noanswer") || fault.ends_with("=error:121")) {
      return "the drive stopped answering (time-out)";
    }
  }
  return {};
}

// The messages that start a step: a fault armed for the step before is taken away at them.
bool StartsAStep(uint32_t code) {
  return code == texts::MP_STATUS_COPY_TEST || code == texts::MP_STATUS_SET_PARTITION ||
         code == texts::MP_STATUS_FORMAT || code == texts::MP_STATUS_PRELOAD ||
         code == texts::MP_STATUS_PASS || code == texts::MP_STATUS_FAIL;
}

// The faulted port's window: records as the recording window does, arms the cell's faults at
// the step's message and clears them at the next step's.
struct FaultWindow {
  testing::RecordingWindow record;
  const Cell* cell = nullptr;
  bool armed = false;
  bool cleared = false;
  uint64_t armed_ms = 0;
  uint64_t ended_ms = 0;
  size_t chunks_after_arm = 0;  // the copy test's progress messages once armed
  uint32_t fired = 0;           // how often the cell's rules fired before they were cleared

  void Arm() {
    for (const char* fault : cell->faults) testing::ArmFault(record.folder, fault);
    if (cell->stop) record.device->RequestStop();
    armed = true;
    armed_ms = platform::TickCountMs();
  }
  static int Callback(uint32_t code, void* data, CPortRecord* port, void* context) {
    auto* window = static_cast<FaultWindow*>(context);
    testing::RecordingWindow::Callback(code, data, port, &window->record);
    if (window->armed && !window->cleared && code != window->cell->arm_at && StartsAStep(code)) {
      std::string reason;
      sim::DriveState state;
      if (sim::LoadDriveState(window->record.folder, &state, &reason)) {
        for (const sim::FaultCounter& counter : state.faults) window->fired += counter.fired;
      }
      EXPECT_TRUE(sim::ClearFaultRules(window->record.folder, &reason)) << reason;
      window->cleared = true;
    }
    const bool chunk = code == texts::MP_STATUS_COPY_WRITE || code == texts::MP_STATUS_COPY_READ;
    if (window->armed && chunk) ++window->chunks_after_arm;
    if (!window->armed && window->cell->arm_at != kBeforeRun && code == window->cell->arm_at) {
      window->Arm();
    }
    if (code == texts::MP_STATUS_FAIL || code == texts::MP_STATUS_PASS) {
      window->ended_ms = platform::TickCountMs();
    }
    return 1;
  }
};

class WorkerFaultMatrixTest : public testing::WorkerSuite {
 protected:
  static void SetUpTestSuite() {
    WorkerSuite::SetUpTestSuite();
    ASSERT_EQ(early_.result, 1u) << std::hex << early_.last_error;
    std::string reason;
    // The firmware-side tests find their test firmware in the program folder.
    ASSERT_TRUE(sim::WriteTestFirmwareFiles(place_.program + "/bin/bin2/FIRSTEXECUTE", &reason))
        << reason;
    tree_ = place_.program + "/tree";
    std::filesystem::create_directories(tree_ + "/DOCS");
    std::ofstream(tree_ + "/README.TXT", std::ios::binary) << "station preload\n";
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(tree_ + "/DOCS/DATA.BIN", std::ios::binary) << data;
  }

  static WorkerInputs Inputs() {
    WorkerInputs in = testing::MakeWorkerInputs();
    in.settings.Initial_CopyTest = 1;
    in.settings.Percentage = 100;
    in.settings.Initial_Format = 1;
    in.settings.Check_FAT32 = 1;
    in.settings.PartitionSetting.bCopyFile = 1;
    in.settings.PartitionSetting.FilePath = tree_;
    return in;
  }

  // A passed port's drive, checked from outside as `simdrive check` does: its flash tables
  // against the flash's true bad blocks, then its volume by the real tools, the preload tree and
  // the serial in its PINF page.
  void CheckDrive(const std::string& folder, const WorkerRun& run) {
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.label = "WORKER";
    expect.preload = tree_;
    expect.serial = run.port.serial_number;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    std::string reason;
    ASSERT_TRUE(sim::check::CheckDriveVolume(folder, expect, &flash, &volume, &reason)) << reason;
    EXPECT_TRUE(flash.clean()) << sim::check::FormatReport(flash);
    EXPECT_TRUE(volume.clean()) << sim::check::FormatVolumeReport(volume);
  }

  void RunCell(const Cell& cell, size_t others = kOtherPorts);

  PerThreadClock per_thread_;
  static inline std::string tree_;
};

void WorkerFaultMatrixTest::RunCell(const Cell& cell, size_t others) {
  ClearLetters();
  platform::ScopedClock clock(per_thread_);
  platform::ScopedProgramFolder program(place_.program);
  WorkerInputs in = Inputs();
  ASSERT_TRUE(testing::SaveSettingFile(place_, in));
  std::string counter = in.counter;
  const size_t ports = others + 1;

  std::vector<std::string> folders;
  std::vector<WorkerInputs> inputs(ports, in);
  if (cell.setup) cell.setup(inputs[0]);
  FaultWindow window;
  window.cell = &cell;
  std::vector<std::unique_ptr<CMPDevice>> devices;
  for (size_t port = 0; port < ports; ++port) {
    folders.push_back(SortedDrive());
    if (port == 0 && cell.nand) {
      std::string reason;
      ASSERT_TRUE(sim::UpdateDriveConfig(
          folders[0],
          [&](sim::DriveConfig& config, std::string*) {
            cell.nand(config.nand);
            return true;
          },
          &reason))
          << reason;
    }
    devices.push_back(testing::PreparePort(place_, folders.back(), inputs[port],
                                           port == 0 ? &window.record : nullptr,
                                           static_cast<uint8_t>(port), &counter));
    ASSERT_NE(devices.back(), nullptr);
  }
  devices[0]->SetStatusCallback(&FaultWindow::Callback, &window);
  if (cell.arm_at == kBeforeRun) window.Arm();

  std::vector<WorkerRun> runs(ports);
  auto all = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (size_t port = 0; port < ports; ++port) {
      threads.emplace_back([&, port] {
        // Each thread has a clock of its own: a fault armed before the run counts from the
        // faulted port's start, on its own thread's clock.
        if (port == 0 && cell.arm_at == kBeforeRun) window.armed_ms = platform::TickCountMs();
        runs[port] = testing::RunPort(*devices[port]);
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  if (all.wait_for(kWatchdog) != std::future_status::ready) {
    ADD_FAILURE() << "the ports still run after " << kWatchdog.count() << " s: stopping them";
    for (auto& device : devices) device->RequestStop();
    if (all.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::cerr << "cell \"" << cell.name << "\": the ports do not stop; giving up" << std::endl;
      std::_Exit(1);
    }
  }

  const WorkerRun& faulted = runs[0];
  if (cell.ends == kPass) {
    EXPECT_EQ(faulted.result, 1u) << std::hex << faulted.last_error;
    EXPECT_EQ(faulted.state, PortState::kPassed);
  } else {
    EXPECT_EQ(faulted.result, 0u);
    EXPECT_EQ(faulted.state, PortState::kFailed);
    const testing::Heard* fail = window.record.Find(texts::MP_STATUS_FAIL);
    ASSERT_NE(fail, nullptr) << "no MP_STATUS_FAIL";
    EXPECT_EQ(faulted.last_error, cell.ends) << std::hex << faulted.last_error;
    EXPECT_EQ(fail->fail_code, faulted.last_error) << std::hex << fail->fail_code;
    EXPECT_EQ(faulted.cause, ExpectedCause(cell));
  }
  EXPECT_TRUE(window.armed) << "the step's message never came";
  // A port that passes proves nothing unless its step met the fault.
  if (!cell.faults.empty()) {
    EXPECT_TRUE(window.cleared) << "the run ended without a step's message";
    EXPECT_GT(window.fired, 0u) << "no rule fired";
  }
  EXPECT_LE(window.ended_ms - window.armed_ms, cell.within_ms) << "ms on the port's clock";
  // A stop in the copy test ends it within the chunk in flight.
  if (cell.stop) {
    EXPECT_LE(window.chunks_after_arm, 1u) << "copy test chunks after the stop";
  }

  std::set<std::string> serials;
  size_t issued = 0;
  for (size_t port = 0; port < ports; ++port) {
    const WorkerRun& run = runs[port];
    if (!run.port.serial_number.empty()) {
      ++issued;
      serials.insert(run.port.serial_number);
    }
    if (port != 0) {
      EXPECT_EQ(run.result, 1u) << "port " << port << std::hex << run.last_error;
    }
  }
  // The passed drives are checked side by side: each check runs the outside tools.
  std::vector<std::future<void>> checks;
  for (size_t port = 0; port < ports; ++port) {
    if (runs[port].result != 1) continue;
    checks.push_back(std::async(std::launch::async, [&, port] {
      SCOPED_TRACE("port " + std::to_string(port));
      CheckDrive(folders[port], runs[port]);
    }));
  }
  for (std::future<void>& check : checks) check.get();
  EXPECT_EQ(serials.size(), issued) << "a serial issued twice";
  // Counted from 100, each once: the serials issued are consecutive.
  std::set<std::string> expected;
  for (size_t i = 0; i < issued; ++i) expected.insert("LOT9-" + std::to_string(100 + i));
  EXPECT_EQ(serials, expected);
  // The shared counter moved once for each serial issued, and the setting file holds it whole.
  EXPECT_EQ(counter, std::to_string(100 + issued));
  CProductionSetting saved;
  std::string settings_file = place_.program + "/setting.dat";
  ASSERT_NE(saved.Load(settings_file), 0) << settings_file;
  EXPECT_EQ(saved.serialNumber, counter);
}

// Where a cell's port differs from the others.
void OverlapFlash(WorkerInputs& in) {
  std::strcpy(in.flash.flashId, "XX2CA4E53CA9YY");
  in.flash.blocks = 1030;
}
void GroupPageTest(WorkerInputs& in) {
  in.group_page_test = 3;
}
void MediaType2(WorkerInputs& in) {
  in.settings.PartitionSetting.MediaType = 2;
}
void ExFat(WorkerInputs& in) {
  in.settings.PartitionSetting.FormatType = 4;
}
// A low-level run sorts the flash again: a block that fails finds its way into the tables.
void LowLevel(WorkerInputs& in) {
  in.settings.LowLevelFormat = 1;
}

// Bounds on the faulted port's clock, from arming to its ending.
constexpr uint32_t kAtOnce = 1000;
constexpr uint32_t kOneTimeOut = 21000;  // a command that gets no answer, waited out once
// A stop: the command in flight and one wait slice.
constexpr uint32_t kStopped = 500;
// The drive-letter step's lookups, after the readiness wait.
constexpr uint32_t kLetterWait = 10000;
// The library's run asks the module inquiry a few times before it gives up.
constexpr uint32_t kLibraryInquiries = 10000;
// A failed preload copy is tried once more.
constexpr uint32_t kTwoTries = 2 * kOneTimeOut;
// The copy test's write and the test firmware's commands are tried five times.
constexpr uint32_t kFiveTries = 5 * kOneTimeOut;
// A fault armed as the format starts that fails the check after it. The span holds the whole
// format, whose waits for the station-wide locks the other ports hold last as long as their real
// work does (each thread's time runs a thousand times faster than real time): some seconds, well
// below the 25 s a check that waited out a command's time-out would take.
constexpr uint32_t kFormatAndCheck = 20000;
// From the fault to the pass of a run that absorbs it.
constexpr uint32_t kWholeRun = 60000;

// clang-format off
const Cell kCells[] = {
    // The ECC table's read: the first vendor command of the run.
    {"ECC table, no answer", kBeforeRun, {"NAND:15=noanswer"}, texts::MP_ERR_ECC_TABLE, kOneTimeOut},
    {"ECC table, check condition", kBeforeRun, {"NAND:15=sense:03/11/00"}, texts::MP_ERR_ECC_TABLE, kAtOnce},
    {"ECC table, removed", kBeforeRun, {"NAND:15=removed"}, texts::MP_ERR_ECC_TABLE, kAtOnce},
    // The firmware-side tests, each the first to send MPSV.
    {"overlap test, no answer", kBeforeRun, {"MPSV=noanswer"}, texts::MP_ERR_OVERLAP_TEST, kFiveTries, OverlapFlash},
    {"overlap test, check condition", kBeforeRun, {"MPSV=sense:03/11/00"}, texts::MP_ERR_OVERLAP_TEST, kAtOnce, OverlapFlash},
    {"overlap test, removed", kBeforeRun, {"MPSV=removed"}, texts::MP_ERR_OVERLAP_TEST, kAtOnce, OverlapFlash},
    {"group page test, no answer", kBeforeRun, {"MPSV=noanswer"}, texts::MP_ERR_GROUP_A_TEST, kFiveTries, GroupPageTest},
    {"group page test, check condition", kBeforeRun, {"MPSV=sense:03/11/00"}, texts::MP_ERR_GROUP_A_TEST, kAtOnce, GroupPageTest},
    {"group page test, removed", kBeforeRun, {"MPSV=removed"}, texts::MP_ERR_GROUP_A_TEST, kAtOnce, GroupPageTest},
    // The device library's run ends with its own code.
    {"device library's run, no answer", ZE_MSG_START, {"*=noanswer"}, kLibraryRunFailed, kLibraryInquiries},
    {"device library's run, check condition", ZE_MSG_START, {"*=sense:03/11/00"}, kLibraryRunFailed, kAtOnce},
    {"device library's run, removed", ZE_MSG_START, {"*=removed"}, kLibraryRunFailed, kAtOnce},
    // The flash array's own failures are drive.ini's, read when the drive opens: a low-level run
    // lists the block bad (the table check finds it so) and passes.
    {"device library's run, erase failure", kBeforeRun, {}, kPass, kWholeRun, LowLevel,
     [](sim::NandConfig& nand) { nand.erase_failures.push_back(*sim::ParseNandBlockAddress("0/0/100")); }},
    {"device library's run, program failure", kBeforeRun, {}, kPass, kWholeRun, LowLevel,
     [](sim::NandConfig& nand) { nand.program_failures.push_back(*sim::ParseNandPageAddress("0/0/100/0")); }},
    {"device library's run, uncorrectable page", kBeforeRun, {}, kPass, kWholeRun, LowLevel,
     [](sim::NandConfig& nand) { nand.bit_errors.push_back(*sim::ParseNandBitErrors("0/0/100/0@0:200")); }},
    // Readiness and capacity after the device library's run: neither fails the run. The faults
    // last until the copy test starts, through the drive letter's step too.
    {"readiness and capacity, no answer", ZE_MSG_MP_DONE, {"op:0x00=noanswer", "op:0x25=noanswer"}, kPass, kWholeRun},
    {"readiness and capacity, check condition", ZE_MSG_MP_DONE, {"op:0x00=sense:02/04/01", "op:0x25=sense:02/04/01"}, kPass, kWholeRun},
    {"readiness, removed", ZE_MSG_MP_DONE, {"op:0x00=removed"}, texts::MP_ERR_DISK_LETTER, kLetterWait},
    // A flash stuck busy from the end of the library's run: readiness waits its own time and the
    // run goes on.
    {"readiness, stuck busy", ZE_MSG_MP_DONE, {"*=busy"}, kPass, kWholeRun},
    // The drive-letter step's START STOP UNIT: its result is not used.
    {"drive letter, no answer", kBeforeRun, {"op:0x1B=noanswer"}, kPass, kWholeRun},
    {"drive letter, check condition", kBeforeRun, {"op:0x1B=sense:02/04/01"}, kPass, kWholeRun},
    {"drive letter, removed", kBeforeRun, {"op:0x1B=removed"}, texts::MP_ERR_DISK_LETTER, kLetterWait},
    // The copy test's writes and reads on the volume.
    {"copy test, no answer", texts::MP_STATUS_COPY_TEST, {"op:0x2A=noanswer"}, texts::MP_ERR_COPY_TEST, kFiveTries},
    {"copy test, write error", texts::MP_STATUS_COPY_TEST, {"op:0x2A=sense:03/0C/00"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    {"copy test, error 121", texts::MP_STATUS_COPY_TEST, {"op:0x2A=error:121"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    {"copy test, error 31", texts::MP_STATUS_COPY_TEST, {"op:0x2A=error:31"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    {"copy test, removed", texts::MP_STATUS_COPY_TEST, {"op:0x2A=removed,skip:2"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    {"copy test, uncorrectable read", texts::MP_STATUS_COPY_TEST, {"op:0x28=sense:03/11/00"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    {"copy test, one corrupted byte", texts::MP_STATUS_COPY_TEST, {"op:0x28=corrupt:100"}, texts::MP_ERR_COPY_TEST, kAtOnce},
    // The partition step on its own (MediaType 2 without a second partition).
    {"partition, no answer", texts::MP_STATUS_SET_PARTITION, {"*=noanswer"}, texts::MP_ERR_PARTITION, kOneTimeOut, MediaType2},
    {"partition, write error", texts::MP_STATUS_SET_PARTITION, {"*=sense:03/0C/00"}, texts::MP_ERR_PARTITION, kAtOnce, MediaType2},
    {"partition, removed", texts::MP_STATUS_SET_PARTITION, {"*=removed"}, texts::MP_ERR_PARTITION, kAtOnce, MediaType2},
    // The format's writes, then its read-back.
    {"format, no answer", texts::MP_STATUS_FORMAT, {"op:0x2A=noanswer"}, texts::MP_ERR_FORMAT, kOneTimeOut},
    {"format, write error", texts::MP_STATUS_FORMAT, {"op:0x2A=sense:03/0C/00"}, texts::MP_ERR_FORMAT, kAtOnce},
    {"format, removed", texts::MP_STATUS_FORMAT, {"op:0x2A=removed,skip:1"}, texts::MP_ERR_FORMAT, kAtOnce},
    {"format, uncorrectable read", texts::MP_STATUS_FORMAT, {"op:0x28=sense:03/11/00"}, texts::MP_ERR_FORMAT, kAtOnce},
    // exFAT's check asks the volume's free space through a file session, after the format.
    {"check, error 31", texts::MP_STATUS_FORMAT, {"file:free=error:31"}, texts::MP_ERR_CHECK_FAT, kFormatAndCheck, ExFat},
    {"check, removed", texts::MP_STATUS_FORMAT, {"file:free=removed"}, texts::MP_ERR_CHECK_FAT, kFormatAndCheck, ExFat},
    // The preload's file copy: a file session on the volume.
    {"preload, no answer", texts::MP_STATUS_PRELOAD, {"file:copy=noanswer"}, texts::MP_ERR_PRELOAD, kTwoTries},
    {"preload, write error", texts::MP_STATUS_PRELOAD, {"file:copy=sense:03/0C/00"}, texts::MP_ERR_PRELOAD, kAtOnce},
    {"preload, error 121", texts::MP_STATUS_PRELOAD, {"file:copy=error:121"}, texts::MP_ERR_PRELOAD, kAtOnce},
    {"preload, error 31", texts::MP_STATUS_PRELOAD, {"file:copy=error:31"}, texts::MP_ERR_PRELOAD, kAtOnce},
    {"preload, removed", texts::MP_STATUS_PRELOAD, {"file:copy=removed"}, texts::MP_ERR_PRELOAD, kAtOnce},
    // A stop ends each step as the worker's contract says: the step that notices fails with its
    // own code.
    {"stop, overlap test", texts::MP_STATUS_OVERLAP_TEST, {}, texts::MP_ERR_OVERLAP_TEST, kStopped, OverlapFlash, nullptr, true},
    {"stop, group page test", texts::MP_STATUS_PLM_TEST, {}, texts::MP_ERR_GROUP_A_TEST, kStopped, GroupPageTest, nullptr, true},
    {"stop, device library's run", ZE_MSG_START, {}, kLibraryUserStop, kStopped, nullptr, nullptr, true},
    {"stop, copy test", texts::MP_STATUS_COPY_WRITE, {}, texts::MP_ERR_COPY_TEST, kStopped, nullptr, nullptr, true},
    {"stop, partition", texts::MP_STATUS_SET_PARTITION, {}, texts::MP_ERR_PARTITION, kStopped, MediaType2, nullptr, true},
    {"stop, format", texts::MP_STATUS_FORMAT, {}, texts::MP_ERR_FORMAT, kStopped, nullptr, nullptr, true},
    {"stop, preload", texts::MP_STATUS_PRELOAD, {}, texts::MP_ERR_PRELOAD, kStopped, nullptr, nullptr, true},
};
// clang-format on

// Each cell is a test of its own: a program run of its own, its time its own.
class WorkerFaultCellTest : public WorkerFaultMatrixTest,
                            public ::testing::WithParamInterface<size_t> {};

TEST_P(WorkerFaultCellTest, EndsAsItSaysAndTheOthersPass) {
  const Cell& cell = kCells[GetParam()];
  SCOPED_TRACE(cell.name);
  RunCell(cell);
}

// The cell's name in letters and digits: "ECC table, no answer" is ECCTableNoAnswer.
std::string CellName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  bool word_start = true;
  for (const char* c = kCells[info.param].name; *c != '\0'; ++c) {
    const bool letter = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (letter) {
      name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    }
    // "library's" stays one word.
    word_start = !letter && *c != '\'';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cells, WorkerFaultCellTest, ::testing::Range<size_t>(0, std::size(kCells)),
                         CellName);

// A whole station: the faulted port beside fifteen others.
TEST_F(WorkerFaultMatrixTest, AStationOfSixteenPassesBesideTheFaultedPort) {
  const Cell cell{"copy test, write error, 15 others",
                  texts::MP_STATUS_COPY_TEST,
                  {"op:0x2A=sense:03/0C/00"},
                  texts::MP_ERR_COPY_TEST,
                  kAtOnce};
  RunCell(cell, kStationPorts - 1);
}

}  // namespace
}  // namespace station::port
