#include "station_memory_run.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "flash_preset.h"
#include "hollin/flash_db_index.h"
#include "platform/clock.h"
#include "platform/process_memory.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "simulator_side.h"
#include "station_run.h"

namespace memory {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPortsPerHub = 4;
constexpr uint32_t kMaxChipEnables = 4;
// Between two looks at the process's mappings.
constexpr auto kMappingSample = std::chrono::milliseconds(5);

// A drive of the part as the simulated station makes it (simdrive station create --flash).
bool PartDrive(const std::string& database, const PartChoice& choice, sim::DriveConfig* config,
               std::string* reason) {
  config->model = "ZE270";
  config->pm_locked = true;
  if (!simdrive::ApplyFlashChoice(database, choice.part, config, reason)) return false;
  config->flash.chip_enables = choice.chip_enables;
  return true;
}

// Gives a key of a setting file's text its value; false when the text has no such key.
bool SetKey(std::string* text, const std::string& key, const std::string& value) {
  const std::string line = "\n" + key + "=";
  const size_t at = text->find(line);
  if (at == std::string::npos) return false;
  const size_t start = at + line.size();
  const size_t end = std::min(text->find_first_of("\r\n", start), text->size());
  text->replace(start, end - start, value);
  return true;
}

// A chip enable of this many blocks in one table is laid out in the sorting analysis's large-unit
// layout, which the table writing does not read: such a part is produced one table a die.
constexpr uint32_t kOneTableBlocks = 16384;

// The station data with the run's sorting mode, the drives' chip enables (one channel) and their
// die interleave in its setting file.
bool CopyData(const MemoryRun& run, bool die_interleave, const std::string& to,
              std::string* reason) {
  std::error_code error;
  fs::copy(run.data, to, fs::copy_options::recursive, error);
  if (error) {
    *reason = "cannot copy the station data " + run.data + ": " + error.message();
    return false;
  }
  const std::string setting = to + "/setting_file/setting.dat";
  std::ifstream in(setting, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  for (const auto& [key, value] :
       {std::pair<std::string, int>{"SortingMode", run.sorting_mode},
        std::pair<std::string, int>{"banks", static_cast<int>(run.choice.chip_enables)},
        std::pair<std::string, int>{"DieInterleave", die_interleave ? 1 : 0}}) {
    if (!SetKey(&text, key, std::to_string(value))) {
      *reason = setting + " has no " + key;
      return false;
    }
  }
  std::ofstream out(setting, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    *reason = "cannot write " + setting;
    return false;
  }
  return true;
}

// The bytes of the process's mappings (under qemu-i386, the emulated process's).
uint64_t MappedBytes() {
  std::ifstream maps("/proc/self/maps");
  uint64_t total = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream range(line);
    uint64_t start = 0;
    uint64_t end = 0;
    char dash = 0;
    if (range >> std::hex >> start >> dash >> end && dash == '-' && end > start) {
      total += end - start;
    }
  }
  return total;
}

// The most the process had mapped while it lived, taken every few milliseconds.
class MappingSampler {
 public:
  MappingSampler()
      : thread_([this] {
          ScopedSide side(Side::kUncounted);
          while (!stop_.load()) {
            peak_ = std::max(peak_, MappedBytes());
            std::this_thread::sleep_for(kMappingSample);
          }
          peak_ = std::max(peak_, MappedBytes());
        }) {}
  uint64_t Stop() {
    stop_.store(true);
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  uint64_t peak_ = 0;
  std::thread thread_;
};

// The bytes the files of a folder take on the disk (a drive's images are sparse).
uint64_t DiskBytes(const std::string& folder) {
  uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    struct stat info {};
    if (entry.is_regular_file(error) && ::stat(entry.path().c_str(), &info) == 0) {
      total += uint64_t(info.st_blocks) * 512;
    }
  }
  return total;
}

}  // namespace

bool ReadPartSizes(const std::string& database, std::vector<PartSize>* parts, std::string* reason) {
  const auto sections = hollin::ReadFlashDbSections(database);
  if (!sections) {
    *reason = "cannot read the part database " + database;
    return false;
  }
  for (const hollin::FlashDbSection& section : *sections) {
    PartSize size;
    size.part = std::string(hollin::FlashDbPartName(section.name));
    sim::DriveConfig config;
    if (!PartDrive(database, {size.part, 1}, &config, reason)) return false;
    const sim::FlashGeometry& f = config.flash;
    size.blocks = f.dies * f.blocks;
    size.flash_bytes = uint64_t{size.blocks} * f.pages_per_block * f.page_size;
    parts->push_back(size);
  }
  return true;
}

bool SmallestAndLargestParts(const std::string& database, std::vector<std::string>* parts,
                             std::string* reason) {
  std::vector<PartSize> sizes;
  if (!ReadPartSizes(database, &sizes, reason)) return false;
  if (sizes.empty()) {
    *reason = database + " holds no part";
    return false;
  }
  auto smaller = [](const PartSize& a, const PartSize& b) {
    return a.flash_bytes != b.flash_bytes ? a.flash_bytes < b.flash_bytes : a.blocks < b.blocks;
  };
  // min_element keeps the first of equals, max_element the first of equals as well.
  const auto smallest = std::min_element(sizes.begin(), sizes.end(), smaller);
  const auto largest = std::max_element(sizes.begin(), sizes.end(), smaller);
  *parts = {smallest->part, largest->part};
  return true;
}

bool ParsePartChoice(const std::string& text, PartChoice* choice) {
  PartChoice parsed;
  parsed.part = text;
  const size_t x = text.rfind('x');
  const bool counted = x != std::string::npos && x + 1 < text.size() &&
                       text.find_first_not_of("0123456789", x + 1) == std::string::npos;
  if (counted) {
    // No part name of the database ends in "x" and digits: they are always a count.
    const std::string digits = text.substr(x + 1);
    if (digits.size() != 1 || digits[0] < '1' ||
        static_cast<uint32_t>(digits[0] - '0') > kMaxChipEnables) {
      return false;
    }
    parsed.part = text.substr(0, x);
    parsed.chip_enables = static_cast<uint32_t>(digits[0] - '0');
  }
  if (parsed.part.empty()) return false;
  *choice = parsed;
  return true;
}

bool RunForMemory(const MemoryRun& run, MemoryFigures* figures, std::string* reason) {
  RegisterSimulatorSideBackends();
  platform::testing::PerThreadFakeClock clock;
  platform::ScopedClock clock_scope(clock);
  const platform::testing::TempFolder root;
  fs::create_directories(root.path());
  const std::string data = root.File("data");
  const std::string station = root.File("station");
  sim::DriveConfig config;
  if (!PartDrive(run.data + "/FlashDatabase.ini", run.choice, &config, reason)) return false;
  const bool die_interleave = config.flash.dies * config.flash.blocks >= kOneTableBlocks;
  if (!CopyData(run, die_interleave, data, reason)) return false;
  sim::StationLayout layout;
  layout.hubs = (run.drives + kPortsPerHub - 1) / kPortsPerHub;
  layout.ports = kPortsPerHub;
  layout.drives = run.drives;
  layout.model = config.model;
  layout.drive_configs = {config};
  if (!sim::CreateStationLayout(station, layout, reason)) return false;
  const sim::FlashGeometry& f = config.flash;
  figures->blocks = f.channels * f.chip_enables * f.dies * f.blocks;
  figures->pages_per_block = f.pages_per_block;
  figures->page_size = f.page_size;
  figures->flash_bytes = uint64_t{figures->blocks} * f.pages_per_block * f.page_size;

  station_tools::StationRunOptions options;
  options.station = station;
  options.data = data;
  options.work = root.File("run");
  std::vector<station_tools::PortRun> runs;
  // Memory freed before is handed back, else it would hide in the base of the resident size.
  ::malloc_trim(0);
  const bool resident = platform::ResetPeakResident();
  const double base = platform::ProcessStatusMiB("VmRSS");
  MappingSampler mappings;
  const auto start = std::chrono::steady_clock::now();
  StartCounting();
  const bool ran = station_tools::RunStation(options, nullptr, &runs, reason);
  StopCounting();
  figures->run_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures->peak_address_space_mib = static_cast<double>(mappings.Stop()) / (1024.0 * 1024.0);
  figures->heap = Figures();
  if (resident) figures->peak_resident_mib = platform::ProcessStatusMiB("VmHWM") - base;
  figures->disk_mib_per_drive =
      static_cast<double>(DiskBytes(station + "/drives")) / run.drives / (1024.0 * 1024.0);
  if (!ran) return false;
  if (runs.size() != run.drives) {
    *reason = std::to_string(runs.size()) + " of " + std::to_string(run.drives) +
              " drives were found on the station's ports";
    return false;
  }
  for (const station_tools::PortRun& port : runs) {
    if (!port.passed) {
      *reason = run.choice.part + ": port " + std::to_string(port.port) + " failed: " +
                (port.not_started.empty() ? port.error_text : "not started: " + port.not_started);
      return false;
    }
  }
  return true;
}

}  // namespace memory
