// Whole production runs through the port worker on a simulated station, as the command-line run
// starts them: one drive alone, then sixteen on four hubs at once, each port on its own thread.
// Every run goes from new drives through sorting, the firmware-side tests, the copy test, the
// FAT32 format and its check and the preload of a small tree, and every port must pass.
//
// The worker's fixed waits (the port stagger, the readiness settle, the drive-letter and check
// sleeps) and the library's are waits, not work: they go through a clock that counts them per
// thread and sleeps a thousandth of each; a thread waiting for a lock or a semaphore gives its
// holder the processor, its time held still while the holder can run. They are reported apart as
// waited_s_per_drive; the wall and CPU times are the host's work plus at most a thousandth of
// those waits. The wait for a host tool (mtools) to exit
// is on the real clock and stays in the wall time.
//
// Memory: the peak resident size of this process above its size at the start of the run, per
// drive. The host tools run as processes of their own, outside that figure; their CPU time is
// reported apart (their peak is not: a child's counted peak starts from this process's size at
// the fork). The simulated drives live in TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process_memory.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "platform/usable_cpus.h"
#include "station/settings/production_setting.h"
#include "station_run.h"
#include "station_run_support.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPortsPerHub = 4;

// The runner tests' clock of per-thread time, each wait also added to the run's totals.
class CountingClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return time_.NowMs(); }
  void SleepMs(uint32_t ms) override {
    waited_ms_.fetch_add(ms, std::memory_order_relaxed);
    waits_.fetch_add(1, std::memory_order_relaxed);
    time_.SleepMs(ms);
  }
  // A pause in a wait for another port passes only while no other thread can run: counted when
  // it passed.
  bool PauseForOthersMs(uint32_t ms) override {
    if (!time_.PauseForOthersMs(ms)) return false;
    waited_ms_.fetch_add(ms, std::memory_order_relaxed);
    waits_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  platform::LocalDateTime LocalNow() override { return time_.LocalNow(); }
  uint64_t WaitedMs() const { return waited_ms_.load(std::memory_order_relaxed); }
  uint64_t Waits() const { return waits_.load(std::memory_order_relaxed); }

 private:
  station_tools::testing::PerThreadFakeClock time_;
  std::atomic<uint64_t> waited_ms_{0};
  std::atomic<uint64_t> waits_{0};
};

struct HostUse {
  double cpu_s = 0;        // this process, all threads
  double tools_cpu_s = 0;  // the child processes waited for
};

double Seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

HostUse ReadHostUse() {
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  HostUse use;
  use.cpu_s = Seconds(self.ru_utime) + Seconds(self.ru_stime);
  use.tools_cpu_s = Seconds(children.ru_utime) + Seconds(children.ru_stime);
  return use;
}

// The run's settings: sorting from new drives, the copy test over the whole volume, FAT32 at
// LBA 0 with a label, the preload tree, increasing serials.
bool WriteSettings(const std::string& data, const std::string& preload, const std::string& work,
                   std::string* setting, std::string* reason) {
  station::CProductionSetting s = station_tools::testing::BaseSettings(data);
  s.LowLevelFormat = 1;
  s.SortingOnly = 0;
  s.Initial_CopyTest = 1;
  s.PatternType = 2;
  s.Percentage = 1000;
  s.SNType = 0;
  s.serialNumber = "0000000001";
  s.LabelName = "BENCH";
  station::CPartitionSetting& p = s.PartitionSetting;
  p.MediaType = 0;
  p.FormatType = 2;  // FAT32
  p.LabelName = s.LabelName;
  p.bCopyFile = 1;
  p.FilePath = preload;
  fs::create_directories(work);
  *setting = work + "/setting.dat";
  // The save also writes the serial range into the program folder's SETTING.SET: the run
  // folder's.
  platform::ScopedProgramFolder program(work);
  std::string path = *setting;
  if (s.Save(path) != 1) {
    *reason = "cannot write the setting file " + *setting;
    return false;
  }
  return true;
}

void BM_WorkerRun(benchmark::State& state) {
  const uint32_t drives = static_cast<uint32_t>(state.range(0));
  const uint32_t hubs = (drives + kPortsPerHub - 1) / kPortsPerHub;
  CountingClock clock;
  platform::ScopedClock scope(clock);
  double run_wall_s = 0;
  double waited_s = 0;
  double waits = 0;
  double load = 0;
  double peak_mib_per_drive = 0;
  double base_mib = 0;
  double peak_mib = 0;
  bool peak_of_run = false;
  HostUse used;
  // Kept until the next run's setup, so that removing the drives is not timed.
  std::unique_ptr<platform::testing::TempFolder> run_folder;
  for (auto _ : state) {
    state.PauseTiming();
    run_folder = std::make_unique<platform::testing::TempFolder>();
    const platform::testing::TempFolder& folder = *run_folder;
    fs::create_directories(folder.path());
    std::string reason;
    const std::string data = folder.File("data");
    const std::string station = folder.File("station");
    const std::string preload = folder.File("preload");
    std::string setting;
    if (!station_tools::testing::MakeRunData(data, &reason) ||
        !station_tools::testing::MakeStation(station, hubs, drives, &reason) ||
        !WriteSettings(data, preload, folder.File("work"), &setting, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    station_tools::testing::MakePreloadTree(preload);
    station_tools::StationRunOptions options;
    options.station = station;
    options.data = data;
    options.setting = setting;
    options.work = folder.File("run");
    std::vector<station_tools::PortRun> runs;

    const uint64_t waited_before = clock.WaitedMs();
    const uint64_t waits_before = clock.Waits();
    const HostUse before = ReadHostUse();
    // Memory the earlier runs freed is handed back first, else it would hide in the base.
    ::malloc_trim(0);
    peak_of_run = platform::ResetPeakResident();
    base_mib = platform::ProcessStatusMiB("VmRSS");
    // Other work on the host at the start: the ratio is only as good as the idle cores.
    if (::getloadavg(&load, 1) != 1) load = -1;
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    const bool ran = station_tools::RunStation(options, nullptr, &runs, &reason);
    state.PauseTiming();
    run_wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const HostUse after = ReadHostUse();
    peak_mib = platform::ProcessStatusMiB("VmHWM");
    waited_s = double(clock.WaitedMs() - waited_before) / 1000.0;
    waits = double(clock.Waits() - waits_before);
    used.cpu_s = after.cpu_s - before.cpu_s;
    used.tools_cpu_s = after.tools_cpu_s - before.tools_cpu_s;
    peak_mib_per_drive = (peak_mib - base_mib) / drives;

    if (!ran) {
      state.SkipWithError(("the run could not start: " + reason).c_str());
      return;
    }
    if (runs.size() != drives) {
      state.SkipWithError(("the station ran " + std::to_string(runs.size()) + " ports, not " +
                           std::to_string(drives))
                              .c_str());
      return;
    }
    for (const station_tools::PortRun& run : runs) {
      if (!run.passed) {
        const std::string text = "port " + std::to_string(run.port) + " failed: " +
                                 (run.not_started.empty() ? run.error_text : run.not_started);
        state.SkipWithError(text.c_str());
        return;
      }
    }
    state.ResumeTiming();
  }
  state.counters["drives"] = drives;
  state.counters["drives_per_s"] = drives / run_wall_s;
  state.counters["host_cpu_s"] = used.cpu_s;
  state.counters["host_cpu_s_per_drive"] = used.cpu_s / drives;
  state.counters["waited_s_per_drive"] = waited_s / drives;
  state.counters["waits_per_drive"] = waits / drives;
  state.counters["peak_MiB_per_drive"] = peak_mib_per_drive;
  state.counters["peak_MiB"] = peak_mib;
  state.counters["base_MiB"] = base_mib;
  state.counters["host_load"] = load;
  state.counters["peak_of_run"] = peak_of_run ? 1 : 0;
  state.counters["tools_cpu_s"] = used.tools_cpu_s;
}

BENCHMARK(BM_WorkerRun)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The console's table, then the measures against their targets: the throughput of many drives
// at once over one alone's, and the peak memory per drive.
class TargetReporter final : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the ratio is of the medians, the peak the largest of the runs
  // (of the medians when only the aggregates are shown).
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) {
        failed_ = true;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const auto drives = run.counters.find("drives");
      const auto rate = run.counters.find("drives_per_s");
      const auto peak = run.counters.find("peak_MiB_per_drive");
      if (drives == run.counters.end() || rate == run.counters.end()) continue;
      const uint32_t count = static_cast<uint32_t>(drives->second.value);
      if (count > 1) many_drives_ = count;
      double& rate_of_count = count == 1 ? one_ : many_;
      if (median || !median_seen_[count > 1]) rate_of_count = rate->second.value;
      median_seen_[count > 1] = median_seen_[count > 1] || median;
      if (peak != run.counters.end()) peak_mib_ = std::max(peak_mib_, peak->second.value);
    }
    ConsoleReporter::ReportRuns(reports);
  }

  // Prints the measures; false when one misses its target.
  bool PrintTargets() const {
    bool met = !failed_;
    if (failed_) std::printf("a run failed: no measures\n");
    if (one_ > 0 && many_ > 0) {
      // The cores this process may use (its affinity mask), not the machine's: pinned to four,
      // sixteen drives can go at most four times as fast as one.
      const uint32_t cores = platform::UsableCpuCount();
      const double target = 0.75 * std::min(many_drives_, cores);
      const double ratio = many_ / one_;
      std::printf(
          "%u-to-1 throughput ratio: %.2f (target at least %.2f = 0.75 x min(%u, %u cores this "
          "process may use)): %s\n",
          many_drives_, ratio, target, many_drives_, cores, ratio >= target ? "met" : "MISSED");
      met = met && ratio >= target;
    }
    if (peak_mib_ > 0) {
      std::printf("peak memory per drive: %.1f MiB (target at most 64 MiB): %s\n", peak_mib_,
                  peak_mib_ <= 64 ? "met" : "MISSED");
      met = met && peak_mib_ <= 64;
    }
    return met;
  }

 private:
  double one_ = 0;
  double many_ = 0;
  uint32_t many_drives_ = 0;
  double peak_mib_ = 0;
  bool failed_ = false;
  bool median_seen_[2] = {false, false};  // of one drive, of many
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.PrintTargets() ? 0 : 1;
}
