// A whole sorting run on a realistic drive through the simulator's sorting firmware: 2 chip
// enables x 2,048 blocks x 256 pages of 16 KiB, erased, written from the pattern and compared
// page by page. Reports the modelled device time the drive accounts beside the wall time, the
// peak resident memory and what the drive folder takes on disk.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"

namespace {

namespace choice = sim::choice;

// The run covers 2 x 2,048 x 256 = 1,048,576 pages, which is 16 GiB without the spare bytes.
constexpr uint32_t kChipEnables = 2;
constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPages = 256;
constexpr uint32_t kPageSize = 16384;
constexpr uint32_t kSpareSize = 1952;
// Blocks a compare of page records (32 bytes a block) fits into the 32 KiB result buffer.
constexpr uint32_t kCompareBlocks = choice::kSortResultBufferSize / (kPages / 8);

using Block = std::array<uint8_t, 16>;

// Bytes not named in the parameters stay zero. The tag goes into bytes 12 to 15 last and would
// overwrite a parameter placed there. Offsets are not checked and must be below 16.
Block SortBlock(uint8_t function, std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  Block block{0xFC, 1, function};
  for (auto [offset, value] : params) block[offset] = value;
  for (size_t i = 0; i < 4; ++i) block[12 + i] = static_cast<uint8_t>(vendor::sort::kTag[i]);
  return block;
}

// Record mode, count and start are 16-bit big-endian fields at bytes 4, 8 and 10, so start and
// count must stay below 65,536. A start of 1,024 is 0x0400: byte 10 gets 0x04 and byte 11 gets
// 0x00.
Block Operation(uint8_t units, uint8_t operation, uint32_t start, uint32_t count,
                uint16_t record_mode = 0) {
  Block block = SortBlock(vendor::sort::kSortingOperation, {{3, units}, {6, operation}});
  platform::PutBe16(&block[4], record_mode);
  platform::PutBe16(&block[8], static_cast<uint16_t>(count));
  block[10] = static_cast<uint8_t>(start >> 8);
  block[11] = static_cast<uint8_t>(start);
  return block;
}

std::filesystem::path MakeFolder() {
  // mkdtemp replaces the six X characters in place, so it needs a string it can write to.
  std::string name = (std::filesystem::temp_directory_path() / "sort-bench-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

uint64_t FolderBytes(const std::filesystem::path& folder) {
  uint64_t bytes = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    struct stat info {};
    if (entry.is_regular_file(error) && ::stat(entry.path().c_str(), &info) == 0) {
      // st_blocks counts allocated units of 512 bytes, so holes in sparse files are left out: a
      // file with 8 units counts as 4,096 bytes whatever its length.
      bytes += uint64_t(info.st_blocks) * 512;
    }
  }
  return bytes;
}

double PeakResidentMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports this value in KiB. It is the highest level the process has reached and never
  // falls, so it includes set-up as well as the timed part.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Both checks are needed: a request can be carried out and still end with a status that reports an
// error.
bool Good(const sim::Answer& answer) {
  return answer.kind == sim::AnswerKind::kDone && answer.scsi_status == 0;
}

void BM_SortingRun(benchmark::State& state) {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kSortingFirmware;
  config.flash = sim::FlashGeometry{1, kChipEnables, 1, 2, kBlocks, kPages, kPageSize, kSpareSize};
  // A weak page and a factory bad block, so the compare takes both of its paths.
  config.nand.bit_errors.push_back({{{0, 1, 100}, 7}, 2, 60});
  config.nand.factory_bad_blocks.push_back({0, 0, 33});
  // Page 16 KiB, code words of 1 KiB with 70 bytes of parity, 8 bytes of user data; thresholds
  // 40 and 6.
  std::array<uint8_t, 16> parameters = {0x44, 0x68, 0x04, 0x46, 0x40, 0x00, 0x00, 0x08,
                                        0x00, 0x00, 40,   6,    16,   16,   0x00, 0x00};
  std::vector<uint8_t> pattern(choice::kSortResultBufferSize);
  // As 13 is odd, each run of 256 bytes holds every byte value once: 5, 18, 31 and so on, modulo
  // 256.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<uint8_t> result(choice::kSortResultBufferSize);
  double modelled_seconds = 0;
  uint64_t folder_bytes = 0;
  uint64_t bad_records = 0;
  for (auto _ : state) {
    // Creating and opening the drive stays outside the measured time, as do the counters and
    // clean-up at the end.
    state.PauseTiming();
    const std::filesystem::path folder = MakeFolder();
    std::string reason;
    if (!sim::CreateDrive(folder.string(), config, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    std::shared_ptr<sim::Drive> drive = sim::Drive::Open(folder.string(), &reason);
    if (!drive) {
      state.SkipWithError(reason.c_str());
      return;
    }
    state.ResumeTiming();
    using D = platform::DataDirection;
    Block pattern_block = SortBlock(vendor::sort::kSetPattern);
    // The pattern is 32,768 bytes, 0x8000, which just fits the 16-bit field. The 0x80 in byte 8 of
    // the result request below gives the same length.
    platform::PutBe16(&pattern_block[8], static_cast<uint16_t>(pattern.size()));
    bool ok = Good(drive->Execute(SortBlock(vendor::sort::kSetParameter), D::kOut, parameters)) &&
              Good(drive->Execute(pattern_block, D::kOut, pattern));
    // 0x31 is 0x11 | 0x21, so erase and write address together the two units that the compare
    // takes one after the other.
    const uint8_t all_units = 0x31;
    // Erase comes before write because flash pages can only be programmed after an erase. Once a
    // command fails, ok stops the ones after it from being sent.
    ok = ok && Good(drive->Execute(Operation(all_units, choice::kSortOperationErase, 0, kBlocks),
                                   D::kNone, {}));
    ok = ok && Good(drive->Execute(Operation(all_units, choice::kSortOperationWrite, 0, kBlocks),
                                   D::kNone, {}));
    Block get_result =
        SortBlock(vendor::sort::kGetResult, {{10, choice::kSortResultPage}, {8, 0x80}});
    for (uint8_t unit : {0x11, 0x21}) {
      // Each result buffer holds 1,024 blocks, so a unit takes two rounds, from blocks 0 and
      // 1,024. The result must be fetched before the next compare. The block count has to be a
      // multiple of the step, as each round asks for a full step.
      for (uint32_t start = 0; ok && start < kBlocks; start += kCompareBlocks) {
        ok = Good(drive->Execute(Operation(unit, choice::kSortOperationReadCompare, start,
                                           kCompareBlocks, choice::kSortRecordPage),
                                 D::kNone, {})) &&
             Good(drive->Execute(get_result, D::kIn, result));
        // Counts bytes that are not zero, not pages: with 32 bytes for 256 pages, one byte covers
        // eight pages and adds only one.
        for (uint8_t byte : result) bad_records += byte != 0;
      }
    }
    if (!ok) {
      state.SkipWithError("the sorting firmware refused a command of the run");
      return;
    }
    state.PauseTiming();
    sim::DriveCounters counters;
    // If the counters cannot be read, the modelled time stays at its earlier value, zero on a
    // first run, and the benchmark still completes.
    if (sim::ReadDriveCounters(folder.string(), &counters, &reason)) {
      modelled_seconds = static_cast<double>(counters.nand.modelled_ns) / 1e9;
    }
    // Measured while the drive folder still exists; the drive is then released before its files
    // are deleted.
    folder_bytes = FolderBytes(folder);
    drive.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["modelled_device_s"] = modelled_seconds;
  state.counters["bad_record_bytes"] = static_cast<double>(bad_records);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
  state.counters["folder_MB"] = static_cast<double>(folder_bytes) / double(1 << 20);
}

// Fixed at one iteration, so the sum of record bytes, which is never reset, describes a single
// run.
BENCHMARK(BM_SortingRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
