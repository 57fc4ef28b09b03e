// Whole production runs through ZE_Preformat on drives of a realistic size (2 chip enables x
// 2,048 blocks x 256 pages of 16 KiB, MLC, with sorting): one drive alone, then sixteen at once
// on threads of their own as the station runs its ports. Reports the wall time, the host CPU
// time, the peak resident memory and the modelled device time the drives account. The waits of
// the library go through a clock that does not sleep: the numbers are the host's work. Each
// drive's thread has a time of its own, and a wait for another drive's lock (the sorting
// analysis) passes only while no other thread can run, so a starved holder never makes its
// waiters time out.
//
// At the end, the throughput of sixteen drives at once over one alone's against its target:
// at least 0.75 x the drives that can run at once, which is the smaller of sixteen and the cores
// this process may use (its affinity mask: pinned by taskset to four, four).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "exports/ze_handle.h"
#include "platform/clock.h"
#include "platform/storage_io.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/usable_cpus.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/firmware_image_writer.h"
#include "sim/platform_backends.h"
#include "sim_run_records.h"
#include "sorting_api.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace {

constexpr uint32_t kChipEnables = 2;
constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPages = 256;
constexpr uint32_t kPageSize = 16384;
constexpr uint32_t kSpareSize = 1952;
constexpr uint16_t kSectionMask = 0x40;

std::filesystem::path MakeFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "production-bench-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakResidentMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void FillRecords(ZeMpParameters* p, ZeSortingOptions* sorting, ZeDeviceInfo* info, uint8_t port) {
  ze::SimRunGeometry g;
  g.banks = static_cast<uint8_t>(kChipEnables);
  g.blocks = static_cast<uint16_t>(kBlocks);
  g.pages = static_cast<uint16_t>(kPages);
  g.page_size = static_cast<uint16_t>(kPageSize);
  g.spare_size = static_cast<uint16_t>(kSpareSize);
  g.port = port;
  ze::FillSimRunRecords(g, p, sorting, info);
}

int Silent(int, const void*, int, void*) {
  return 1;
}

// One drive through ZE_Preformat; the error code, 0 when it passed.
// The MP log goes beside the drive folder, kept when the run fails.
uint32_t Produce(const std::string& folder, const std::string& firmware, uint8_t port) {
  HANDLE drive = platform::OpenDrive(("sim:" + folder).c_str());
  if (drive == nullptr) return 1;
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) {
    platform::CloseDrive(drive);
    return 2;
  }
  ze::DeviceOf(handle)->set_log_folder(folder + "-log");
  std::filesystem::create_directories(folder + "-log");
  ZE_SetFirmwareFilePath(handle, firmware.c_str());
  ZE_RegisterDeviceMessageHandler(handle, &Silent, nullptr);
  ZeMpParameters parameters{};
  ZeSortingOptions sorting{};
  ZeDeviceInfo info{};
  FillRecords(&parameters, &sorting, &info, port);
  const uint32_t code = ZE_Preformat(handle, &parameters, &info) == 1 ? 0 : ZE_GetLastError(handle);
  ZE_CloseDevice(handle);
  platform::CloseDrive(drive);
  return code == 0 ? 0 : code;
}

void BM_ProductionRun(benchmark::State& state) {
  const size_t drives = static_cast<size_t>(state.range(0));
  platform::testing::PerThreadFakeClock clock(0);
  platform::ScopedClock scope(clock);
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash = sim::FlashGeometry{1, kChipEnables, 1, 2, kBlocks, kPages, kPageSize, kSpareSize};
  config.nand.factory_bad_blocks.push_back({0, 0, 33});
  config.nand.factory_bad_blocks.push_back({0, 1, 1500});
  double modelled_seconds = 0;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path root = MakeFolder();
    std::string reason;
    sim::FirmwareImageLayout layout;
    const std::string firmware = (root / "firmware.bin").string();
    if (!sim::MakeSyntheticSection(kSectionMask, {{"SORT", "NAND"}, {"NAND", "NFTL"}}, 3, 6000, {},
                                   &layout.sections.emplace_back(), &reason) ||
        !sim::WriteFirmwareImage(firmware, layout, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    std::vector<std::string> folders;
    for (size_t i = 0; i < drives; ++i) {
      folders.push_back((root / ("drive" + std::to_string(i))).string());
      if (!sim::CreateDrive(folders.back(), config, &reason)) {
        state.SkipWithError(reason.c_str());
        return;
      }
    }
    const double cpu_start = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    std::vector<uint32_t> codes(drives, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < drives; ++i) {
      threads.emplace_back(
          [&, i] { codes[i] = Produce(folders[i], firmware, static_cast<uint8_t>(i)); });
    }
    for (std::thread& thread : threads) thread.join();
    state.PauseTiming();
    wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds = CpuSeconds() - cpu_start;
    modelled_seconds = 0;
    for (size_t i = 0; i < drives; ++i) {
      if (codes[i] != 0) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", codes[i]);
        const std::string text = "drive " + std::to_string(i) + " failed with error " + code +
                                 "; its MP log is in " + folders[i] + "-log";
        state.SkipWithError(text.c_str());
        // The drives go; their logs stay for the reader of the error.
        for (const std::string& folder : folders) std::filesystem::remove_all(folder);
        return;
      }
      sim::DriveCounters counters;
      if (sim::ReadDriveCounters(folders[i], &counters, &reason)) {
        modelled_seconds += static_cast<double>(counters.nand.modelled_ns) / 1e9;
      }
    }
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
  state.counters["drives"] = static_cast<double>(drives);
  state.counters["drives_per_s"] = static_cast<double>(drives) / wall_seconds;
  state.counters["host_cpu_s"] = cpu_seconds;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
  state.counters["modelled_device_s_per_drive"] = modelled_seconds / static_cast<double>(drives);
}

BENCHMARK(BM_ProductionRun)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The console's table, then the throughput of many drives at once over one alone's against its
// target. With --benchmark_repetitions the ratio is of the medians.
class TargetReporter final : public benchmark::ConsoleReporter {
 public:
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
      if (drives == run.counters.end() || rate == run.counters.end()) continue;
      const uint32_t count = static_cast<uint32_t>(drives->second.value);
      const bool many = count > 1;
      if (many) many_drives_ = count;
      if (median || !median_seen_[many]) (many ? many_ : one_) = rate->second.value;
      median_seen_[many] = median_seen_[many] || median;
    }
    ConsoleReporter::ReportRuns(reports);
  }

  // Prints the measure; false when a run failed or the ratio misses its target.
  bool PrintTarget() const {
    const uint32_t cores = platform::UsableCpuCount();
    std::printf("cores this process may use: %u\n", cores);
    if (failed_) {
      std::printf("a run failed: no measures\n");
      return false;
    }
    if (one_ <= 0 || many_ <= 0) return true;
    const double target = 0.75 * std::min(many_drives_, cores);
    const double ratio = many_ / one_;
    std::printf(
        "%u-to-1 throughput ratio: %.2f (target at least %.2f = 0.75 x min(%u, %u cores)): %s\n",
        many_drives_, ratio, target, many_drives_, cores, ratio >= target ? "met" : "MISSED");
    return ratio >= target;
  }

 private:
  double one_ = 0;
  double many_ = 0;
  uint32_t many_drives_ = 0;
  bool failed_ = false;
  bool median_seen_[2] = {false, false};  // of one drive, of many
};

}  // namespace

int main(int argc, char** argv) {
  sim::RegisterPlatformBackends();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.PrintTarget() ? 0 : 1;
}
