// The memory of whole production runs, split between the station and the simulated drives, for
// builds without the benchmark library (the 32-bit one, run under qemu-i386).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "station_memory_run.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error. The ranges it states are enforced
// in main and by ParsePartChoice, so a changed limit has to be changed here as well.
constexpr const char* kUsage =
    "usage: production_memory_benchmark [--part PART[xN]]... [--drives N] [--data FOLDER]\n"
    "                                   [--sorting-mode N]\n"
    "       production_memory_benchmark --help\n"
    "\n"
    "Produces a simulated station of ZE270 drives that all carry one part of the station's part\n"
    "database, every port's worker at once as the command-line run does it (the station's\n"
    "setting with the sorting mode asked for), and prints the peak heap of the station (device\n"
    "library, sorting engine, analysis, table builder, port worker) apart from that of the\n"
    "simulated drives (MiB; per drive and all drives), the peak of both together, the peak\n"
    "resident size above the start (MiB), the most the process had mapped (MiB, taken\n"
    "every few milliseconds: under qemu-i386 the 32-bit process's own, set against the 3 GiB\n"
    "a 32-bit process may use) and the disk a produced drive takes (MiB), then what the\n"
    "station's peak per drive gains per block of flash from one run to the next larger.\n"
    "  --part    a part name of the part database; xN gives each drive N chip enables (1..4);\n"
    "            may be given more than once (default: the smallest and the largest part)\n"
    "  --drives  drives produced at once, 1..16 (default 1)\n"
    "  --data    the station data folder (default: the one this program was built with)\n"
    "  --sorting-mode  the setting file's SortingMode (default 1, block mode)\n"
    "The drives are made in TMPDIR (default /tmp) and removed after each run.\n"
    "Exit status 0 when every run passed, 1 when one failed, 2 for a usage error.\n";

constexpr double kMiB = 1024.0 * 1024.0;
// The address space a 32-bit process of the station's first home may use (3 GiB).
constexpr double k32BitProcessMiB = 3072;

// The column widths must stay the same as in PrintFigures and in the FAILED row that main prints,
// or the table no longer lines up.
void PrintHeader() {
  std::printf("%-10s %3s %6s %6s %11s %11s %11s %11s %11s %8s %8s %8s %7s\n", "part", "CEs",
              "blocks", "drives", "station/dr", "sim/dr", "station", "simulator", "both", "RSS",
              "mapped", "disk/dr", "run s");
}

// The cast comes before the division, which would otherwise drop the fraction. drives is at least
// 1 because main refuses 0.
double PerDrive(int64_t bytes, uint32_t drives) {
  return static_cast<double>(bytes) / drives;
}

void PrintFigures(const memory::MemoryRun& run, const memory::MemoryFigures& f) {
  const memory::HeapFigures& h = f.heap;
  std::printf("%-10s %3u %6u %6u %11.2f %11.2f %11.2f %11.2f %11.2f %8.1f %8.1f %8.1f %7.1f\n",
              run.choice.part.c_str(), run.choice.chip_enables, f.blocks, run.drives,
              PerDrive(h.station.peak, run.drives) / kMiB,
              PerDrive(h.simulator.peak, run.drives) / kMiB, h.station.peak / kMiB,
              h.simulator.peak / kMiB, h.peak_both / kMiB, f.peak_resident_mib,
              f.peak_address_space_mib, f.disk_mib_per_drive, f.run_seconds);
  // True only in a 32-bit build, where the address space can run out before memory does. A peak of
  // 3,100 MiB against the 3,072 MiB limit would add the remark that the drives do not fit.
  if (sizeof(void*) == 4) {
    std::printf(
        "  %u drive%s in one 32-bit process: at most %.1f MiB mapped of the %.0f MiB it may "
        "use%s\n",
        run.drives, run.drives == 1 ? "" : "s", f.peak_address_space_mib, k32BitProcessMiB,
        f.peak_address_space_mib <= k32BitProcessMiB ? "" : ": they do not fit");
  }
  // Runs can take long, so each row is pushed out at once, even when the output goes to a pipe or
  // file.
  std::fflush(stdout);
}

// What the station's peak per drive gains per block of flash from one run to the next larger of
// the same blocks (pages, page size, chip enables): the work buffers the table builder holds per
// block of pages stay out of the figure.
void PrintGrowth(std::vector<std::pair<memory::MemoryRun, memory::MemoryFigures>> runs) {
  auto shape = [](const auto& run) {
    return std::make_tuple(run.second.pages_per_block, run.second.page_size,
                           run.first.choice.chip_enables);
  };
  // Sorting by shape first and block count second puts comparable runs next to each other, so the
  // loop below need only look at neighbours. The list was passed by value, which leaves the
  // caller's order alone.
  std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
    return std::make_tuple(shape(a), a.second.blocks) < std::make_tuple(shape(b), b.second.blocks);
  });
  for (size_t i = 1; i < runs.size(); ++i) {
    const auto& [small_run, small] = runs[i - 1];
    const auto& [large_run, large] = runs[i];
    // Neighbours of different shape cannot be compared, and equal block counts would make the
    // divisor below zero. After this check the larger run really has more blocks, so the unsigned
    // difference cannot wrap.
    if (shape(runs[i - 1]) != shape(runs[i]) || large.blocks == small.blocks) continue;
    // For example, a peak per drive that rises by 102,400 bytes between 1,024 and 2,048 blocks
    // prints as +100.0 bytes per block.
    const double gained = PerDrive(large.heap.station.peak, large_run.drives) -
                          PerDrive(small.heap.station.peak, small_run.drives);
    std::printf(
        "station per drive from %s (%u blocks) to %s (%u blocks of %u pages of %u): "
        "%+.1f bytes per block\n",
        small_run.choice.part.c_str(), small.blocks, large_run.choice.part.c_str(), large.blocks,
        large.pages_per_block, large.page_size, gained / (large.blocks - small.blocks));
  }
}

// Accepts a decimal number within low and high, both included, and leaves *number untouched on
// failure.
bool Number(const std::string& text, uint32_t low, uint32_t high, uint32_t* number) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul would read an empty text as 0 and wrap a negative number, so both are refused
  // explicitly. A trailing character, as in "16x", leaves end short of the terminator, and an
  // overflowing number comes back as ULONG_MAX, which is above high.
  if (text.empty() || text[0] == '-' || *end != '\0' || value < low || value > high) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// Returns the exit status for usage errors, so main can report the problem and leave in one
// statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "production_memory_benchmark: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

// Reads the options, settles the list of parts, runs them one after the other and prints a row for
// each, then the growth between comparable runs.
int main(int argc, char** argv) {
  std::vector<memory::PartChoice> choices;
  uint32_t drives = 1;
  uint32_t sorting_mode = 1;
  std::string data = STATION_DATA_FOLDER;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are handled from left to right, so --help only wins over mistakes that come after
    // it.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Names are checked before a value is fetched, so an unknown option at the end is reported as
    // unknown and not as lacking a value.
    if (arg != "--part" && arg != "--drives" && arg != "--data" && arg != "--sorting-mode") {
      return Usage("unknown option \"" + arg + "\"");
    }
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--part") {
      memory::PartChoice choice;
      if (!memory::ParsePartChoice(value, &choice)) {
        return Usage("--part takes a part name with an optional x1..x4, not \"" + value + "\"");
      }
      choices.push_back(choice);
    } else if (arg == "--drives") {
      if (!Number(value, 1, 16, &drives))
        return Usage("--drives takes 1..16, not \"" + value + "\"");
    } else if (arg == "--sorting-mode") {
      if (!Number(value, 0, 255, &sorting_mode)) {
        return Usage("--sorting-mode takes 0..255, not \"" + value + "\"");
      }
    } else {
      // Only --data can get here, because the check above let no other name through. A new option
      // needs its own branch before this one, or its value would replace the data folder.
      data = value;
    }
  }
  std::string reason;
  // Has to wait until all options are read, since --data may come last and decides which part
  // database is opened. A database that cannot be used ends with status 1, not the 2 of a usage
  // error.
  if (choices.empty()) {
    std::vector<std::string> parts;
    if (!memory::SmallestAndLargestParts(data + "/FlashDatabase.ini", &parts, &reason)) {
      std::fprintf(stderr, "production_memory_benchmark: %s\n", reason.c_str());
      return 1;
    }
    for (const std::string& part : parts) choices.push_back({part, 1});
  }
  PrintHeader();
  int status = 0;
  std::vector<std::pair<memory::MemoryRun, memory::MemoryFigures>> done;
  for (const memory::PartChoice& choice : choices) {
    memory::MemoryRun run;
    run.choice = choice;
    run.drives = drives;
    run.data = data;
    run.sorting_mode = static_cast<int>(sorting_mode);
    memory::MemoryFigures figures;
    // A failed run gets a row with the block count left blank and sets the exit status, but the
    // remaining parts are still run.
    if (!memory::RunForMemory(run, &figures, &reason)) {
      std::printf("%-10s %3u %6s %6u FAILED: %s\n", choice.part.c_str(), choice.chip_enables, "",
                  drives, reason.c_str());
      status = 1;
      continue;
    }
    PrintFigures(run, figures);
    // Failed runs never reach this list, so PrintGrowth compares complete figures only; with fewer
    // than two of them it prints nothing.
    done.emplace_back(run, figures);
  }
  PrintGrowth(done);
  return status;
}
