// The flash array at real drive sizes: a drive of N GiB of raw flash erased whole, every page
// programmed from a pattern and read back through the array's interface. Reports the peak
// resident memory of the process and what the drive folder takes on disk.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "nand_array.h"
#include "sim/drive_config.h"

namespace {

constexpr uint32_t kPageSize = 16384;
constexpr uint32_t kSpareSize = 1024;
constexpr uint32_t kPagesPerBlock = 256;
constexpr uint64_t kRawBlockBytes = uint64_t{kPageSize + kSpareSize} * kPagesPerBlock;

std::filesystem::path MakeFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "nand-bench-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

uint64_t FolderBytes(const std::filesystem::path& folder) {
  uint64_t bytes = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) {
      // What the file really takes: its allocated blocks, holes excluded.
      struct stat info {};
      if (::stat(entry.path().c_str(), &info) == 0) bytes += uint64_t(info.st_blocks) * 512;
    }
  }
  return bytes;
}

double PeakResidentMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_EraseProgramPatternsReadBack(benchmark::State& state) {
  const uint64_t gib = static_cast<uint64_t>(state.range(0));
  // At least N GiB of raw flash in whole blocks of one chip.
  const uint32_t blocks = static_cast<uint32_t>((gib << 30) / kRawBlockBytes + 1);
  const sim::FlashGeometry flash{1, 1, 1, 1, blocks, kPagesPerBlock, kPageSize, kSpareSize};
  sim::NandConfig config;
  // A bit error on the last page: the read-back materialises it as on any page.
  config.bit_errors.push_back({{{0, 0, blocks - 1}, kPagesPerBlock - 1}, 0, 3});
  std::vector<uint8_t> pattern(4096);
  std::iota(pattern.begin(), pattern.end(), uint8_t{0});
  std::vector<uint8_t> page(kPageSize + kSpareSize);
  std::vector<uint32_t> failed;
  uint64_t folder_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path folder = MakeFolder();
    std::string reason;
    std::unique_ptr<sim::NandArray> array = sim::NandArray::Open(folder, flash, config, &reason);
    if (!array) {
      state.SkipWithError(reason.c_str());
      return;
    }
    state.ResumeTiming();
    uint32_t number = 0;
    if (array->EraseAll() != sim::NandOutcome::kDone || !array->DefinePattern(pattern, &number)) {
      state.SkipWithError(array->fault().c_str());
      return;
    }
    for (uint32_t block = 0; block < blocks; ++block) {
      for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
        const sim::NandPageAddress address{{0, 0, block}, p};
        if (array->ProgramPattern(address, {number, uint64_t{block} * 7 + p}) !=
            sim::NandOutcome::kDone) {
          state.SkipWithError(array->fault().c_str());
          return;
        }
      }
    }
    uint64_t checked = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
      for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
        const sim::NandPageAddress address{{0, 0, block}, p};
        if (array->Read(address, 0, true, page, &failed) != sim::NandOutcome::kDone) {
          state.SkipWithError(array->fault().c_str());
          return;
        }
        checked += page[100];
      }
    }
    benchmark::DoNotOptimize(checked);
    state.PauseTiming();
    folder_bytes = FolderBytes(folder);
    array.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["raw_GiB"] =
      static_cast<double>(uint64_t{blocks} * kRawBlockBytes) / double(1ull << 30);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
  state.counters["folder_MB"] = static_cast<double>(folder_bytes) / double(1 << 20);
}

BENCHMARK(BM_EraseProgramPatternsReadBack)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
