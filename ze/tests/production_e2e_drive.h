#pragma once

// One simulated drive carried through ZE_Preformat by the exported functions, as the station
// does, and what the run left: the result and error, the messages the host heard, the run's
// capacity, the booted drive's READ CAPACITY, the MP log, and what the table check (simdrive
// check) finds on its flash. Free of test assertions, so that many drives can run on threads of
// their own; the checks name every problem as text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "exports/ze_handle.h"
#include "nand_array.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "preformat_api.h"
#include "ryo/spti.h"
#include "sim/drive_check.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim_run_records.h"
#include "sorting_api.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze::testing {

enum class Cell : uint8_t { kSlc, kMlc, kTlc };

inline constexpr uint32_t kE2eBlocks = 128;
// TLC flash gives its first blocks to SLC use and keeps a larger reserve: it needs more blocks
// for a zone.
inline constexpr uint32_t kE2eTlcBlocks = 256;
inline constexpr uint32_t kE2ePages = 64;
// TLC flash keeps its TLC tables only when they hold 100 MB more than SLC operation would.
inline constexpr uint32_t kE2eTlcPages = 192;
inline constexpr uint32_t kE2ePageSize = 8192;
inline constexpr uint32_t kE2eSpareSize = 1024;
inline constexpr uint32_t kSectorBytes = 512;

// One drive of the end-to-end table.
struct E2eCase {
  const char* model;
  uint32_t channels;
  Cell cell;
  bool sort;
  // The sorting's plane option: two-plane operation kept, or the default, one plane forced.
  bool two_planes = true;

  uint32_t pages() const { return cell == Cell::kTlc ? kE2eTlcPages : kE2ePages; }
  uint32_t blocks() const { return cell == Cell::kTlc ? kE2eTlcBlocks : kE2eBlocks; }
  // A run without sorting needs the IDBT of an earlier sorting: only unsorted TLC flash of type
  // 1 gets its factory defect scan in the run instead. The others are sorted first by a run with
  // MP off, as a sorting station would leave them.
  bool SortedBefore() const { return !sort && cell != Cell::kTlc; }
  std::string Name() const {
    static constexpr const char* kCells[] = {"SLC", "MLC", "TLC"};
    return std::string(model) + "_" + std::to_string(channels) + "ch_" +
           kCells[static_cast<int>(cell)] + (sort ? "_sort" : "_nosort") +
           (two_planes ? "" : "_1plane");
  }
};

// The blocks the configuration makes bad, where the run writes: factory bad blocks among the
// candidates for the information and system blocks (the first plane groups of chip enable 0),
// inside the zones, in the SLC blocks (TLC) and in the reserve pool. A sorted run also
// meets grown bad blocks in the same places, blocks whose every erase or one page program fails,
// and must find them itself; an unsorted run has no way to learn of one, so it gets none.
struct InjectedBadBlocks {
  std::vector<sim::NandBlockAddress> factory;
  std::vector<sim::NandBlockAddress> failing_erase;
  std::vector<sim::NandPageAddress> failing_program;

  std::vector<sim::NandBlockAddress> All() const {
    std::vector<sim::NandBlockAddress> all = factory;
    all.insert(all.end(), failing_erase.begin(), failing_erase.end());
    for (const sim::NandPageAddress& page : failing_program) all.push_back(page.block);
    return all;
  }
};

inline InjectedBadBlocks BadBlocksOf(const E2eCase& c) {
  // TLC flash gives blocks 4 to 85 to SLC use and takes its zones from the top of the flash;
  // the others take their zones from the low half and the pool from the high one.
  const bool tlc = c.cell == Cell::kTlc;
  const uint32_t zone = tlc ? 150 : 20;
  const uint32_t pool = tlc ? 245 : 101;
  const uint32_t last = c.channels - 1;
  InjectedBadBlocks bad;
  bad.factory.push_back({0, 0, 2});
  bad.factory.push_back({0, 0, 4});
  bad.factory.push_back({last, 0, pool});
  for (uint32_t channel = 0; channel < c.channels; ++channel) {
    bad.factory.push_back({channel, 0, zone + 17 + 11 * channel});
    if (tlc) bad.factory.push_back({channel, 0, 37 + 11 * channel});
  }
  if (!c.sort) return bad;
  // The failing pages are pages the sorting writes: on TLC flash it writes the first page of
  // each word line only (0, 3, 6, ...).
  bad.failing_erase.push_back({0, 0, 7});
  bad.failing_erase.push_back({last, 0, zone + 9});
  bad.failing_erase.push_back({last, 0, pool - 11});
  bad.failing_program.push_back({{0, 0, 8}, 3});
  bad.failing_program.push_back({{0, 0, zone + 33}, 3});
  if (tlc) bad.failing_program.push_back({{last, 0, 60}, 6});
  return bad;
}

inline sim::DriveConfig E2eDriveConfig(const E2eCase& c) {
  sim::DriveConfig config;
  config.model = c.model;
  config.flash =
      sim::FlashGeometry{c.channels, 1, 1, 2, c.blocks(), c.pages(), kE2ePageSize, kE2eSpareSize};
  const InjectedBadBlocks bad = BadBlocksOf(c);
  config.nand.factory_bad_blocks = bad.factory;
  config.nand.erase_failures = bad.failing_erase;
  config.nand.program_failures = bad.failing_program;
  return config;
}

// The station's records of the case's run, as the tools make them (sim_run_records.h).
struct E2eRecords {
  ZeMpParameters parameters{};
  ZeSortingOptions options{};
  ZeDeviceInfo info{};

  explicit E2eRecords(const E2eCase& c) {
    SimRunGeometry g;
    g.channels = static_cast<uint8_t>(c.channels);
    g.blocks = static_cast<uint16_t>(c.blocks());
    g.pages = static_cast<uint16_t>(c.pages());
    g.page_size = kE2ePageSize;
    g.spare_size = kE2eSpareSize;
    g.group_page_type = c.cell == Cell::kSlc ? 0 : 1;
    g.tlc_type = c.cell == Cell::kTlc ? 1 : 0;
    g.sort = c.sort;
    g.port = 3;
    g.plane_option = c.two_planes ? 1 : 0;
    FillSimRunRecords(g, &parameters, &options, &info);
  }
  E2eRecords(const E2eRecords&) = delete;
  E2eRecords& operator=(const E2eRecords&) = delete;
};

// The host side of the run: every message code in order, and the capacity the last
// ZE_MSG_CAPACITY offered (the first 32-bit word its payload points at).
struct E2eHost {
  std::vector<int> codes;
  uint32_t offered_capacity = 0;
  bool capacity_offered = false;

  static int Listen(int code, const void* payload, int, void* context) {
    auto* host = static_cast<E2eHost*>(context);
    host->codes.push_back(code);
    if (code == ZE_MSG_CAPACITY && payload != nullptr) {
      const uint32_t* value = nullptr;
      std::memcpy(&value, payload, sizeof(value));
      if (value != nullptr) {
        host->offered_capacity = *value;
        host->capacity_offered = true;
      }
    }
    return 1;
  }
  bool Heard(int code) const {
    for (int heard : codes) {
      if (heard == code) return true;
    }
    return false;
  }
};

// What one run gave.
struct E2eRun {
  int result = 0;
  uint32_t last_error = 0;
  E2eHost host;
  uint32_t device_capacity = 0;           // the run's capacity in the device, sectors
  std::array<uint8_t, 243> nftl_state{};  // the table build's state record
  std::vector<std::string> problems;      // what went wrong outside the run's result
  std::string log;                        // the MP log file
  bool read_capacity_done = false;
  uint32_t read_capacity_blocks = 0;  // last LBA + 1 of the booted drive
  uint32_t read_capacity_block_size = 0;
};

inline std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

// The MP log of the run (the log time is fixed by the run's time source).
inline void ReadLog(const std::string& log_folder, E2eRun* run) {
  std::ifstream in(std::filesystem::path(log_folder) / "mpLog_2024_05_06_07_08_09_Port3.txt");
  run->log.assign(std::istreambuf_iterator<char>(in), {});
}

// Makes nothing: opens the drive in `folder` through the exported functions, runs ZE_Preformat
// with the case's records, the firmware image and the log folder, and reads back the booted
// drive's capacity.
inline E2eRun RunE2eDrive(const E2eCase& c, const std::string& folder, const std::string& firmware,
                          const std::string& log_folder) {
  E2eRun run;
  const std::string path = "sim:" + folder;
  HANDLE drive = platform::OpenDrive(path.c_str());
  if (drive == nullptr) {
    run.problems.push_back("the drive " + path + " does not open");
    return run;
  }
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) {
    run.problems.push_back("ZE_OpenDowngradeDevice refused " + std::string(c.model));
    platform::CloseDrive(drive);
    return run;
  }
  {
    const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
    device->set_log_folder(log_folder);
    device->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
  }
  if (!ZE_SetFirmwareFilePath(handle, firmware.c_str())) {
    run.problems.push_back("ZE_SetFirmwareFilePath refused " + firmware);
  }
  if (c.SortedBefore()) {
    // The sorting reports its progress to a host: the run refuses to start without one.
    E2eHost sorting_host;
    ZE_RegisterDeviceMessageHandler(handle, &E2eHost::Listen, &sorting_host);
    E2eCase sorting = c;
    sorting.sort = true;
    E2eRecords records(sorting);
    records.parameters.mp_switch = 0;
    if (ZE_Preformat(handle, &records.parameters, &records.info) != 1) {
      run.problems.push_back("the sorting run before the production run failed with error " +
                             Hex32(ZE_GetLastError(handle)));
    }
  }
  ZE_RegisterDeviceMessageHandler(handle, &E2eHost::Listen, &run.host);
  E2eRecords records(c);
  run.result = ZE_Preformat(handle, &records.parameters, &records.info);
  run.last_error = ZE_GetLastError(handle);
  {
    const std::shared_ptr<CZeDevice> device = DeviceOf(handle);
    run.device_capacity = device->run_state().device_capacity;
    run.nftl_state = device->run_state().nftl_state;
  }
  ZE_CloseDevice(handle);

  // Only a drive that booted has a disk to ask; the boot code refuses the command.
  if (run.result != 1) {
    platform::CloseDrive(drive);
    ReadLog(log_folder, &run);
    return run;
  }
  std::array<uint8_t, 8> capacity{};
  SptiRequest request{};
  request.transfer_length = capacity.size();
  request.data = capacity.data();
  run.read_capacity_done = SPTI_ReadCapacity(drive, &request) == 1;
  if (run.read_capacity_done) {
    run.read_capacity_blocks = platform::GetBe32(&capacity[0]) + 1;
    run.read_capacity_block_size = platform::GetBe32(&capacity[4]);
  }
  platform::CloseDrive(drive);
  ReadLog(log_folder, &run);
  return run;
}

// The problems `simdrive check` finds in the drive in `folder`, each named by its table, page and
// byte; the report is left in `report` when given.
inline void CheckDriveTables(const std::string& folder, std::vector<std::string>* problems,
                             sim::check::CheckReport* report = nullptr) {
  sim::check::CheckReport checked;
  std::string reason;
  if (!sim::CheckDrive(folder, &checked, &reason)) {
    problems->push_back("the table check cannot read the drive: " + reason);
    return;
  }
  for (const sim::check::Finding& f : checked.findings) {
    problems->push_back("table check: " + f.table + ", page " + f.page + ", byte " +
                        std::to_string(f.byte) + ": " + f.text);
  }
  if (report != nullptr) *report = checked;
}

// A copy of what the table check reads of a drive folder (its configuration and its flash, not
// the booted drive's disk image), beside it and removed with the object.
class DriveCopy {
 public:
  explicit DriveCopy(const std::string& folder, const char* suffix) : path_(folder + "_" + suffix) {
    namespace fs = std::filesystem;
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::copy(fs::path(folder) / "drive.ini", fs::path(path_) / "drive.ini");
    fs::copy(fs::path(folder) / "nand", fs::path(path_) / "nand", fs::copy_options::recursive);
  }
  ~DriveCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DriveCopy(const DriveCopy&) = delete;
  DriveCopy& operator=(const DriveCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the first entry of the first zone page on chip enable 0 at `bad` in the drive in
// `folder`: the zone page's block is read, erased and written again with that one entry changed.
// The zone page's name ("C/E/B/P"), or a problem.
inline std::string PointZoneEntryAt(const std::string& folder, uint32_t bad,
                                    std::vector<std::string>* problems) {
  sim::DriveConfig config;
  std::string reason;
  if (!sim::LoadDriveConfig(folder, &config, &reason)) {
    problems->push_back("the copy's drive.ini: " + reason);
    return {};
  }
  std::unique_ptr<sim::NandArray> array =
      sim::NandArray::Open(folder, config.flash, config.nand, &reason);
  if (array == nullptr) {
    problems->push_back("the copy's flash: " + reason);
    return {};
  }
  const sim::FlashGeometry& flash = config.flash;
  const size_t raw = size_t{flash.page_size} + flash.spare_size;
  std::vector<uint8_t> bytes(raw);
  std::vector<uint32_t> failed;
  for (uint32_t b = 0; b < flash.blocks * flash.dies; ++b) {
    const sim::NandBlockAddress block{0, 0, b};
    std::vector<std::vector<uint8_t>> pages(flash.pages_per_block);
    std::optional<uint32_t> zone_page;
    for (uint32_t p = 0; p < flash.pages_per_block; ++p) {
      if (array->Read({block, p}, 0, false, bytes, &failed) != sim::NandOutcome::kDone) continue;
      if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t x) { return x == 0xFF; })) continue;
      const uint8_t* spare = &bytes[flash.page_size];
      if (!zone_page && spare[0] == 0xBF && spare[3] == 1 && spare[7] == 0) zone_page = p;
      pages[p] = bytes;
    }
    if (!zone_page) continue;
    platform::PutBe16(pages[*zone_page].data(), static_cast<uint16_t>(bad));
    if (array->Erase(block) != sim::NandOutcome::kDone) {
      problems->push_back("the copy's zone block does not erase: " + array->fault());
      return {};
    }
    for (uint32_t p = 0; p < flash.pages_per_block; ++p) {
      if (!pages[p].empty() && array->Program({block, p}, 0, pages[p]) != sim::NandOutcome::kDone) {
        problems->push_back("the copy's zone block does not take its pages: " + array->fault());
        return {};
      }
    }
    return sim::FormatNandPageAddress({block, *zone_page});
  }
  problems->push_back("no zone page on chip enable 0 to point at a bad block");
  return {};
}

// Whether `report` holds a finding of `table` on `page` (any page when empty) at `byte`.
inline bool Found(const sim::check::CheckReport& report, const std::string& table,
                  const std::string& page, uint32_t byte) {
  return std::any_of(
      report.findings.begin(), report.findings.end(), [&](const sim::check::Finding& f) {
        return f.table == table && (page.empty() || f.page == page) && f.byte == byte;
      });
}

// The checker can fail: a copy of the drive with one zone entry pointed at a factory bad block,
// and one whose last ECC block carries a capacity above the tables', are rejected with the
// finding named.
inline void CheckMutatedCopies(const E2eCase& c, const std::string& folder,
                               const sim::check::CheckReport& clean,
                               std::vector<std::string>* problems) {
  {
    DriveCopy copy(folder, "zone");
    const uint32_t bad = BadBlocksOf(c).factory.front().block;
    const std::string page = PointZoneEntryAt(copy.path(), bad, problems);
    sim::check::CheckReport report;
    std::string reason;
    if (!page.empty() && sim::CheckDrive(copy.path(), &report, &reason) &&
        !Found(report, "zone", page, 0)) {
      problems->push_back("the copy whose zone page " + page + " names block " +
                          std::to_string(bad) + " passed the table check:\n" +
                          sim::DescribeCheck(report, false));
    }
  }
  {
    DriveCopy copy(folder, "ecc");
    const std::filesystem::path file =
        std::filesystem::path(copy.path()) / "nand" / "boot-ecc-block.bin";
    std::vector<uint8_t> block;
    {
      std::ifstream in(file, std::ios::binary);
      block.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (block.size() < 12) {
      problems->push_back("the drive kept no ECC block with a capacity");
      return;
    }
    platform::PutBe32(&block[8], static_cast<uint32_t>(clean.table_capacity + 1));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size()));
    sim::check::CheckReport report;
    std::string reason;
    if (sim::CheckDrive(copy.path(), &report, &reason) && !Found(report, "ECC block", "", 8)) {
      problems->push_back("the copy whose ECC block offers " +
                          std::to_string(clean.table_capacity + 1) +
                          " sectors passed the table check");
    }
  }
}

// The problems of a run that should have gone through: the result, the boot, the capacity in
// every place it shows, and the bad blocks kept out of everything written.
inline std::vector<std::string> CheckE2eRun(const E2eCase& c, const std::string& folder,
                                            const E2eRun& run) {
  std::vector<std::string> problems = run.problems;
  if (run.result != 1) {
    problems.push_back("ZE_Preformat gave " + std::to_string(run.result) + " with error " +
                       Hex32(run.last_error));
    return problems;
  }
  sim::DriveState state;
  std::string reason;
  if (!sim::LoadDriveState(folder, &state, &reason)) {
    problems.push_back("drive state unreadable: " + reason);
  } else if (state.controller_state != sim::ControllerState::kBooted) {
    problems.push_back("the drive did not boot: it runs " +
                       std::string(sim::ControllerStateName(state.controller_state)));
  }
  if (!run.host.Heard(ZE_MSG_MP_DONE) || !run.host.Heard(ZE_MSG_BOOT)) {
    problems.push_back("the host heard no ZE_MSG_MP_DONE and ZE_MSG_BOOT");
  }
  if (run.device_capacity == 0) problems.push_back("the run's capacity is 0");
  if (!run.host.capacity_offered) {
    problems.push_back("the host was offered no capacity (ZE_MSG_CAPACITY)");
  } else if (run.host.offered_capacity != run.device_capacity &&
             platform::GetBe32(reinterpret_cast<const uint8_t*>(&run.host.offered_capacity)) !=
                 run.device_capacity) {
    problems.push_back("ZE_MSG_CAPACITY offered " + Hex32(run.host.offered_capacity) +
                       ", the device keeps " + Hex32(run.device_capacity));
  }
  if (!run.read_capacity_done) {
    problems.push_back("READ CAPACITY refused by the booted drive");
  } else {
    if (run.read_capacity_blocks != run.device_capacity) {
      problems.push_back("READ CAPACITY gives " + std::to_string(run.read_capacity_blocks) +
                         " blocks, the run's capacity is " + std::to_string(run.device_capacity));
    }
    if (run.read_capacity_block_size != kSectorBytes) {
      problems.push_back("READ CAPACITY block size " +
                         std::to_string(run.read_capacity_block_size));
    }
  }

  // The drive judged from its flash: the system block, the tables against the bad blocks, the
  // capacities against what the tables map; and proof that the judgement can fail.
  sim::check::CheckReport report;
  const size_t before = problems.size();
  CheckDriveTables(folder, &problems, &report);
  if (problems.size() == before) CheckMutatedCopies(c, folder, report, &problems);
  return problems;
}

}  // namespace ze::testing
