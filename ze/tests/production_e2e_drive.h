#pragma once

// One simulated drive carried through ZE_Preformat by the exported functions, as the station
// does, and what the run left: the result and error, the messages the host heard, the run's
// capacity, the booted drive's READ CAPACITY, the MP log, and the flash counters of the blocks
// the configuration made bad. Free of test assertions, so that many drives can run on threads
// of their own; the checks name every problem as text.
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
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "exports/ze_handle.h"
#include "nand_array.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "preformat_api.h"
#include "ryo/spti.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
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

// The system block list of the table build's state record (its PINF locations): {device, block,
// LINF page, sector offset}, block and page big-endian, up to the end mark 255.
struct SystemBlockEntry {
  uint32_t device;
  uint32_t block;
  uint32_t linf_page;
};

inline std::vector<SystemBlockEntry> SystemBlockList(const std::array<uint8_t, 243>& state) {
  static_assert(sizeof(ReadNftlStateInfo) == 243);
  constexpr size_t kListOffset = offsetof(ReadNftlStateInfo, fwPINFBlockNo);
  constexpr size_t kEntryBytes = sizeof(NftlPinfLocation);
  constexpr size_t kEntries = sizeof(ReadNftlStateInfo::fwPINFBlockNo) / kEntryBytes;
  std::vector<SystemBlockEntry> entries;
  for (size_t i = 0; i < kEntries; ++i) {
    const uint8_t* entry = state.data() + kListOffset + i * kEntryBytes;
    if (entry[offsetof(NftlPinfLocation, device)] == 0xFF) break;
    entries.push_back({entry[offsetof(NftlPinfLocation, device)],
                       platform::GetBe16(entry + offsetof(NftlPinfLocation, block)),
                       platform::GetBe16(entry + offsetof(NftlPinfLocation, page))});
  }
  return entries;
}

// Problems of the system blocks as the flash holds them: each block of the list is good, its
// LINF page carries the locator record in one of its 128-byte slots, and the block holds a PINF
// page and a FIRM page, all read through the controller's ECC.
inline void CheckSystemBlocks(const E2eCase& c, const std::string& folder,
                              const std::array<uint8_t, 243>& state,
                              std::vector<std::string>* problems) {
  const std::vector<SystemBlockEntry> entries = SystemBlockList(state);
  if (entries.empty()) {
    problems->push_back("the table build left no system block");
    return;
  }
  sim::DriveConfig config;
  std::string reason;
  if (!sim::LoadDriveConfig(folder, &config, &reason)) {
    problems->push_back("drive.ini unreadable: " + reason);
    return;
  }
  std::unique_ptr<sim::NandArray> array =
      sim::NandArray::Open(folder, config.flash, config.nand, &reason);
  if (array == nullptr) {
    problems->push_back("the flash array does not open: " + reason);
    return;
  }
  const InjectedBadBlocks bad = BadBlocksOf(c);
  std::vector<uint8_t> data(kE2ePageSize);
  for (const SystemBlockEntry& entry : entries) {
    const std::string name =
        "system block " + std::to_string(entry.device) + "/" + std::to_string(entry.block);
    if (entry.device >= c.channels || entry.block >= c.blocks() || entry.linf_page >= c.pages()) {
      problems->push_back(name + " lies outside the flash (LINF page " +
                          std::to_string(entry.linf_page) + ")");
      continue;
    }
    const sim::NandBlockAddress block{entry.device, 0, entry.block};
    for (const auto* list : {&bad.factory, &bad.failing_erase}) {
      for (const sim::NandBlockAddress& b : *list) {
        if (b == block) problems->push_back(name + " is a bad block");
      }
    }
    auto read = [&](uint32_t page) {
      std::vector<uint32_t> failed;
      return array->Read({block, page}, 0, false, data, &failed) == sim::NandOutcome::kDone &&
             failed.empty();
    };
    bool linf = false;
    if (read(entry.linf_page)) {
      for (size_t slot = 0; slot + 4 <= 3072; slot += 128) {
        if (std::memcmp(&data[slot], "LINF", 4) == 0) linf = true;
      }
    }
    if (!linf) {
      problems->push_back(name + ": no LINF record on page " + std::to_string(entry.linf_page));
    }
    bool pinf = false;
    bool firm = false;
    for (uint32_t page = 0; page < c.pages(); ++page) {
      if (!read(page)) continue;
      pinf = pinf || std::memcmp(data.data(), "PINF", 4) == 0;
      firm = firm || std::memcmp(data.data(), "FIRM", 4) == 0;
    }
    if (!pinf) problems->push_back(name + ": no PINF page");
    if (!firm) problems->push_back(name + ": no FIRM page");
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

  // The logical space fits in the good blocks: the bad ones cannot carry any of it.
  const InjectedBadBlocks bad = BadBlocksOf(c);
  const uint64_t all_blocks = uint64_t{c.channels} * c.blocks();
  const uint64_t good_blocks = all_blocks - bad.All().size();
  const uint64_t block_sectors = uint64_t{c.pages()} * kE2ePageSize / kSectorBytes;
  if (uint64_t{run.device_capacity} > good_blocks * block_sectors) {
    problems.push_back("capacity " + std::to_string(run.device_capacity) + " sectors exceeds the " +
                       std::to_string(good_blocks) + " good blocks");
  }

  // Nothing the run wrote (tables, system pages) went into a bad block.
  sim::DriveCounters counters;
  if (!sim::ReadDriveCounters(folder, &counters, &reason)) {
    problems.push_back("counters unreadable: " + reason);
  } else {
    for (const auto* list : {&bad.factory, &bad.failing_erase}) {
      for (const sim::NandBlockAddress& block : *list) {
        const uint32_t programs = counters.Block(block).programs;
        if (programs != 0) {
          problems.push_back(std::to_string(programs) + " pages programmed into the bad block " +
                             sim::FormatNandBlockAddress(block));
        }
      }
    }
  }
  CheckSystemBlocks(c, folder, run.nftl_state, &problems);
  return problems;
}

}  // namespace ze::testing
