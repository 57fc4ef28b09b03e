// The memory case of the production runs: whole station runs (every port's worker on a thread of
// its own, as the command-line run starts them) of drives of the smallest and of the largest part
// of the station's part database, one drive and sixteen at once. It reports the peak heap of the
// station (device library, sorting engine, analysis, table builder, port worker) apart from that
// of the simulated drives, per drive (memory/allocation_sides.h), the peak of both together, and
// the peak resident size of the run. PRODUCTION_MEMORY_PARTS="PART,PART" measures two other parts
// instead ("MT64V5x2": drives of two chip enables).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "station_memory_run.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kPartsVariable = "PRODUCTION_MEMORY_PARTS";

bool CaseParts(std::vector<memory::PartChoice>* parts, std::string* reason) {
  const char* named = std::getenv(kPartsVariable);
  if (named == nullptr || *named == '\0') {
    std::vector<std::string> names;
    if (!memory::SmallestAndLargestParts(std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini",
                                         &names, reason)) {
      return false;
    }
    for (const std::string& name : names) parts->push_back({name, 1});
    return true;
  }
  const std::string text = named;
  for (size_t start = 0; start <= text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    memory::PartChoice choice;
    if (!memory::ParsePartChoice(text.substr(start, comma - start), &choice)) {
      *reason = std::string(kPartsVariable) + " holds \"" + text +
                "\": each part is a name with an optional x1..x4";
      return false;
    }
    parts->push_back(choice);
    start = comma + 1;
  }
  return true;
}

void BM_StationMemory(benchmark::State& state) {
  const size_t which = static_cast<size_t>(state.range(0));
  memory::MemoryRun run;
  run.drives = static_cast<uint32_t>(state.range(1));
  run.data = STATION_DATA_FOLDER;
  std::vector<memory::PartChoice> parts;
  std::string reason;
  if (!CaseParts(&parts, &reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  if (which >= parts.size()) {
    state.SkipWithError("fewer parts than the case measures");
    return;
  }
  run.choice = parts[which];
  memory::MemoryFigures figures;
  for (auto _ : state) {
    if (!memory::RunForMemory(run, &figures, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
  }
  state.SetLabel(run.choice.part + " x" + std::to_string(run.choice.chip_enables) + " CE");
  const double drives = run.drives;
  const memory::HeapFigures& heap = figures.heap;
  state.counters["blocks"] = figures.blocks;
  state.counters["station_MiB_per_drive"] = static_cast<double>(heap.station.peak) / drives / kMiB;
  state.counters["simulator_MiB_per_drive"] =
      static_cast<double>(heap.simulator.peak) / drives / kMiB;
  state.counters["both_MiB"] = static_cast<double>(heap.peak_both) / kMiB;
  state.counters["peak_rss_MiB"] = figures.peak_resident_mib;
  state.counters["mapped_MiB"] = figures.peak_address_space_mib;
}

BENCHMARK(BM_StationMemory)
    ->ArgNames({"largest", "drives"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
