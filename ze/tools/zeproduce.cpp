// Produces one simulated drive end to end: makes the drive (or takes the one in the folder),
// opens it through the device library's exports, runs ZE_Preformat with the records a station
// would give, and prints the step log (each message the host hears, with the MP log lines
// written since the one before) and the capacity the booted drive presents.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/controller_kind.h"
#include "device/device.h"
#include "device/device_factory.h"
#include "exports/ze_handle.h"
#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/run_lock.h"
#include "platform/storage_io.h"
#include "ryo/spti.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/platform_backends.h"
#include "sim/production_flash.h"
#include "sim_run_records.h"
#include "sorting_api.h"
#include "support/error_text.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace {

constexpr const char* kUsage =
    "usage: zeproduce <drive folder> [--model MODEL] [--channels 1|2] [--cell slc|mlc|tlc]\n"
    "                 [--sort on|off] [--logs FOLDER]\n"
    "       zeproduce --help\n"
    "\n"
    "Carries one simulated drive through the production flow (ZE_Preformat) and prints the\n"
    "step log: every message the device library sends the host, with the MP log lines written\n"
    "before it, then the capacity of the run and the READ CAPACITY of the booted drive.\n"
    "\n"
    "When the folder holds no drive, a drive of MODEL (default ZE270) is made there: one chip\n"
    "enable per channel of 128 blocks of 64 pages of 8 KiB (TLC: 256 blocks of 192 pages, room\n"
    "for its SLC blocks beside a zone), with a factory bad block on each chip enable. The run\n"
    "describes an existing drive's flash as its drive.ini does; a --model or --channels that\n"
    "disagrees with the drive is refused, as is --cell tlc on blocks that are not whole\n"
    "three-page word lines. A model the device library has no production class for is refused\n"
    "before anything is made. One run at a time holds a drive folder: another run on it is\n"
    "refused and changes nothing. The firmware image the run downloads and the MP log go to\n"
    "the logs folder (default: the drive folder's name with \"-logs\", beside it).\n"
    "\n"
    "Exit status: 0 when the drive was produced and boots, 1 when the run failed or was\n"
    "refused, 2 for a usage error.\n";

// The production classes' firmware-image section and the modules its firmware serves.
constexpr uint16_t kSectionMask = 0x40;

struct Options {
  std::string folder;
  std::string model = "ZE270";
  uint32_t channels = 1;
  std::string cell = "mlc";
  bool sort = true;
  std::string logs;
  // Which of model, channels and cell the command line gave (an existing drive answers the rest).
  bool model_given = false;
  bool channels_given = false;
  bool cell_given = false;
};

// The flash the run describes to the library: the drive's own, or the one a new drive is made of.
struct RunFlash {
  std::string model;
  sim::FlashGeometry geometry = sim::ProductionFlash();
  std::string cell = "mlc";
};

const char* MessageName(int code) {
  switch (code) {
    case ZE_MSG_START:
      return "ZE_MSG_START";
    case ZE_MSG_MP_DONE:
      return "ZE_MSG_MP_DONE";
    case ZE_MSG_DEVICE_MAP:
      return "ZE_MSG_DEVICE_MAP";
    case ZE_MSG_PARAMETERS:
      return "ZE_MSG_PARAMETERS";
    case ZE_MSG_RESET:
      return "ZE_MSG_RESET";
    case ZE_MSG_ERASE:
      return "ZE_MSG_ERASE";
    case ZE_MSG_PREFORMAT:
      return "ZE_MSG_PREFORMAT";
    case ZE_MSG_WRITE_LINF:
      return "ZE_MSG_WRITE_LINF";
    case ZE_MSG_WRITE_PINF:
      return "ZE_MSG_WRITE_PINF";
    case ZE_MSG_WRITE_FIRMWARE:
      return "ZE_MSG_WRITE_FIRMWARE";
    case ZE_MSG_BOOT:
      return "ZE_MSG_BOOT";
    case ZE_MSG_CAPACITY:
      return "ZE_MSG_CAPACITY";
    case ZE_MSG_SERIAL:
      return "ZE_MSG_SERIAL";
    case ZE_MSG_FW_PATH:
      return "ZE_MSG_FW_PATH";
    case ZE_MSG_BLOCK_BITMAP:
      return "ZE_MSG_BLOCK_BITMAP";
    default:
      return nullptr;
  }
}

// The MP log file the run wrote: the newest mpLog file of the folder.
std::string FindLogFile(const std::string& folder) {
  std::string newest;
  std::filesystem::file_time_type newest_time{};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("mpLog_")) continue;
    const auto time = entry.last_write_time(error);
    if (newest.empty() || time > newest_time) {
      newest = entry.path().string();
      newest_time = time;
    }
  }
  return newest;
}

// The host of the run: prints each message after the MP log text written since the last one.
struct StepLog {
  std::string folder;
  // The newest log file before the run and its size: a run in the same second as the one
  // before appends to that file.
  std::string older_file;
  std::streamoff older_size = 0;
  std::string log_file;
  std::streamoff printed = 0;
  size_t sorting_reports = 0;

  void PrintNewLogLines() {
    const std::string newest = FindLogFile(folder);
    if (newest.empty()) return;
    if (newest != log_file) {
      log_file = newest;
      printed = newest == older_file ? older_size : 0;
    }
    std::ifstream in(log_file, std::ios::binary);
    if (!in) return;
    in.seekg(printed);
    std::string text(std::istreambuf_iterator<char>(in), {});
    printed += static_cast<std::streamoff>(text.size());
    std::fputs(text.c_str(), stdout);
  }

  static int Listen(int code, const void*, int, void* context) {
    auto* log = static_cast<StepLog*>(context);
    log->PrintNewLogLines();
    const char* name = MessageName(code);
    if (name == nullptr) {
      // The sorting library's progress reports come by the hundred: counted, not printed.
      ++log->sorting_reports;
      return 1;
    }
    std::printf(">> %s\n", name);
    return 1;
  }
};

// The folder as one spelling without a trailing separator, so that the logs folder made from
// its name lies beside it: "ts/" is "ts", and "." is the current folder by its own name.
std::string NormalFolder(const std::string& text) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(text).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  if (path.empty() || path.filename() == "." || path.filename() == "..") {
    path = fs::absolute(path).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
  }
  return path.string();
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *problem = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--model") {
      if (!value(&options->model)) return false;
      options->model_given = true;
    } else if (arg == "--channels") {
      if (!value(&text)) return false;
      if (text != "1" && text != "2") {
        *problem = "--channels must be 1 or 2, not \"" + text + "\"";
        return false;
      }
      options->channels = static_cast<uint32_t>(std::stoul(text));
      options->channels_given = true;
    } else if (arg == "--cell") {
      if (!value(&options->cell)) return false;
      if (options->cell != "slc" && options->cell != "mlc" && options->cell != "tlc") {
        *problem = "--cell must be slc, mlc or tlc, not \"" + options->cell + "\"";
        return false;
      }
      options->cell_given = true;
    } else if (arg == "--sort") {
      if (!value(&text)) return false;
      if (text != "on" && text != "off") {
        *problem = "--sort must be on or off, not \"" + text + "\"";
        return false;
      }
      options->sort = text == "on";
    } else if (arg == "--logs") {
      if (!value(&options->logs)) return false;
    } else if (arg.starts_with("--")) {
      *problem = "unknown option " + arg;
      return false;
    } else if (options->folder.empty()) {
      options->folder = arg;
    } else {
      *problem = "more than one drive folder (\"" + options->folder + "\" and \"" + arg + "\")";
      return false;
    }
  }
  if (options->folder.empty()) {
    *problem = "no drive folder given";
    return false;
  }
  options->folder = NormalFolder(options->folder);
  if (options->logs.empty()) options->logs = options->folder + "-logs";
  return true;
}

// The controller kinds the production export serves, for a refusal that names them.
std::string ServedModels() {
  std::string names;
  for (unsigned k = 0; k <= static_cast<unsigned>(ze::ControllerKind::kZe170); ++k) {
    const auto kind = static_cast<ze::ControllerKind>(k);
    if (!ze::MakeProductionDevice(kind, nullptr)) continue;
    names += names.empty() ? "" : ", ";
    names += ze::KindName(kind);
  }
  return names;
}

// False with the reason when no production class of the device library serves `model`.
bool CheckModel(const std::string& model, const std::string& whose, std::string* problem) {
  const auto kind = ze::KindFromModel(reinterpret_cast<const uint8_t*>(model.data()), model.size());
  if (ze::MakeProductionDevice(kind, nullptr)) return true;
  *problem = whose + " \"" + model +
             "\" has no production class in the device library (it serves " + ServedModels() + ")";
  return false;
}

RunFlash FlashForNewDrive(const Options& options) {
  RunFlash flash;
  flash.model = options.model;
  flash.geometry = sim::ProductionFlash(options.channels, options.cell == "tlc");
  flash.cell = options.cell;
  return flash;
}

// The run's flash from an existing drive's configuration; false with the reason when the
// options disagree with the drive or the run's records cannot describe its flash.
bool FlashOfDrive(const Options& options, const sim::DriveConfig& config, RunFlash* flash,
                  std::string* problem) {
  const sim::FlashGeometry& g = config.flash;
  if (options.model_given && options.model != config.model) {
    *problem = "--model " + options.model + " disagrees with the drive, a " + config.model;
    return false;
  }
  if (options.channels_given && options.channels != g.channels) {
    *problem = "--channels " + std::to_string(options.channels) +
               " disagrees with the drive, whose flash has " + std::to_string(g.channels) +
               " channel(s)";
    return false;
  }
  if (!CheckModel(config.model, "the drive's model", problem)) return false;
  if (g.chip_id.empty()) {
    *problem = "the drive has no flash (drive.ini [flash] chip_id is empty)";
    return false;
  }
  // The run's records carry one die of two planes per chip enable, and 16-bit sizes.
  const auto lacks = [&](const std::string& what) {
    *problem = "the run cannot describe the drive's flash: " + what;
    return false;
  };
  if (g.channels > 2) return lacks(std::to_string(g.channels) + " channels (at most 2)");
  if (g.dies != 1) return lacks(std::to_string(g.dies) + " dies per chip enable (the run has 1)");
  if (g.planes != 2) return lacks(std::to_string(g.planes) + " planes (the run has 2)");
  if (g.chip_enables > 255) return lacks(std::to_string(g.chip_enables) + " chip enables");
  for (const auto& [name, value] : {std::pair{"blocks", g.blocks},
                                    {"pages per block", g.pages_per_block},
                                    {"page size", g.page_size},
                                    {"spare size", g.spare_size}}) {
    if (value > 0xFFFF)
      return lacks(std::string(name) + " " + std::to_string(value) + " (at most 65535)");
  }
  // A TLC word line holds three pages: a block of TLC flash holds whole word lines.
  const bool whole_word_lines = g.pages_per_block % 3 == 0;
  if (options.cell_given && options.cell == "tlc" && !whole_word_lines) {
    *problem = "--cell tlc disagrees with the drive, whose blocks of " +
               std::to_string(g.pages_per_block) + " pages are no whole three-page word lines";
    return false;
  }
  flash->model = config.model;
  flash->geometry = g;
  flash->cell = options.cell_given ? options.cell : whole_word_lines ? "tlc" : "mlc";
  return true;
}

// The flash of the drive in the folder, read and checked against the options before the folder
// is held, so that a refused run leaves it as it was; false when the folder holds no drive.
// `*refused` tells a drive that cannot be run from an empty folder.
bool ReadDrive(const Options& options, RunFlash* flash, bool* refused) {
  *refused = false;
  if (!std::filesystem::exists(std::filesystem::path(options.folder) / sim::kConfigFileName)) {
    return false;
  }
  std::string reason;
  sim::DriveConfig config;
  if (!sim::LoadDriveConfig(options.folder, &config, &reason)) {
    std::fprintf(stderr, "zeproduce: cannot read the drive in %s: %s\n", options.folder.c_str(),
                 reason.c_str());
    *refused = true;
    return false;
  }
  if (!FlashOfDrive(options, config, flash, &reason)) {
    std::fprintf(stderr, "zeproduce: %s: %s\n", options.folder.c_str(), reason.c_str());
    *refused = true;
    return false;
  }
  return true;
}

bool MakeDrive(const Options& options, RunFlash* flash) {
  *flash = FlashForNewDrive(options);
  sim::DriveConfig config;
  config.model = flash->model;
  config.flash = flash->geometry;
  for (uint32_t channel = 0; channel < flash->geometry.channels; ++channel) {
    config.nand.factory_bad_blocks.push_back({channel, 0, 37 + 11 * channel});
  }
  std::string reason;
  if (!sim::CreateDrive(options.folder, config, &reason)) {
    std::fprintf(stderr, "zeproduce: cannot make the drive in %s: %s\n", options.folder.c_str(),
                 reason.c_str());
    return false;
  }
  std::printf("drive %s: made, model %s, %u channel(s) of %s flash, %u blocks of %u pages\n",
              options.folder.c_str(), flash->model.c_str(), flash->geometry.channels,
              flash->cell.c_str(), flash->geometry.blocks, flash->geometry.pages_per_block);
  return true;
}

// The sorting firmware (SORT, which also serves NAND) and the execute firmware (NAND, NFTL): the
// last module naming a tag is the one downloaded for it.
bool WriteFirmware(const std::string& path) {
  sim::FirmwareImageLayout layout;
  std::string reason;
  if (!sim::MakeSyntheticSection(kSectionMask, {{"SORT", "NAND"}, {"NAND", "NFTL"}}, 3, 6000, {},
                                 &layout.sections.emplace_back(), &reason) ||
      !sim::WriteFirmwareImage(path, layout, &reason)) {
    std::fprintf(stderr, "zeproduce: cannot write the firmware image %s: %s\n", path.c_str(),
                 reason.c_str());
    return false;
  }
  return true;
}

void FillRecords(const Options& options, const RunFlash& flash, ZeMpParameters* p,
                 ZeSortingOptions* sorting, ZeDeviceInfo* info) {
  ze::SimRunGeometry g;
  const sim::FlashGeometry& made = flash.geometry;
  g.channels = static_cast<uint8_t>(made.channels);
  g.banks = static_cast<uint8_t>(made.chip_enables);
  g.blocks = static_cast<uint16_t>(made.blocks);
  g.pages = static_cast<uint16_t>(made.pages_per_block);
  g.page_size = static_cast<uint16_t>(made.page_size);
  g.spare_size = static_cast<uint16_t>(made.spare_size);
  g.group_page_type = flash.cell == "slc" ? 0 : 1;
  g.tlc_type = flash.cell == "tlc" ? 1 : 0;
  g.sort = options.sort;
  ze::FillSimRunRecords(g, p, sorting, info);
}

// Holds the drive folder for this run (the drive's production lock in it, the one every program
// that produces the drive takes): another run that holds it already makes this one stop before it
// changes anything, naming that run.
std::unique_ptr<platform::RunLock> HoldDriveFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "zeproduce: cannot make the drive folder %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return nullptr;
  }
  platform::RunLock::Attempt attempt =
      platform::RunLock::Take(platform::kProductionLockName, folder, "zeproduce");
  switch (attempt.outcome) {
    case platform::RunLock::Outcome::kHeld:
      return std::move(attempt.lock);
    case platform::RunLock::Outcome::kInUse:
      std::fprintf(stderr, "zeproduce: the drive is in use by another run: %s (%s)\n",
                   attempt.text.c_str(), folder.c_str());
      return nullptr;
    case platform::RunLock::Outcome::kFailed:
      break;
  }
  std::fprintf(stderr, "zeproduce: cannot lock the drive folder %s: %s\n", folder.c_str(),
               attempt.text.c_str());
  return nullptr;
}

int Produce(const Options& options) {
  std::string problem;
  if (!CheckModel(options.model, "model", &problem)) {
    std::fprintf(stderr, "zeproduce: %s\n", problem.c_str());
    return 1;
  }
  RunFlash flash;
  bool refused = false;
  const bool existing = ReadDrive(options, &flash, &refused);
  if (refused) return 1;
  const std::unique_ptr<platform::RunLock> held = HoldDriveFolder(options.folder);
  if (held == nullptr) return 1;
  if (existing) {
    std::printf(
        "drive %s: taken as it is, model %s, %u channel(s) of %u chip enable(s) of %u "
        "blocks of %u pages, run as %s\n",
        options.folder.c_str(), flash.model.c_str(), flash.geometry.channels,
        flash.geometry.chip_enables, flash.geometry.blocks, flash.geometry.pages_per_block,
        flash.cell.c_str());
  } else if (!MakeDrive(options, &flash)) {
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(options.logs, error);
  if (error) {
    std::fprintf(stderr, "zeproduce: cannot make the logs folder %s: %s\n", options.logs.c_str(),
                 error.message().c_str());
    return 1;
  }
  const std::string firmware = (std::filesystem::path(options.logs) / "firmware.bin").string();
  if (!WriteFirmware(firmware)) return 1;

  const std::string path = "sim:" + options.folder;
  HANDLE drive = platform::OpenDrive(path.c_str());
  if (drive == nullptr) {
    std::fprintf(
        stderr, "zeproduce: cannot open %s: %s\n", path.c_str(),
        ze::OpenFailureLine(platform::GetLastError(), platform::LastErrorReason()).c_str());
    return 1;
  }
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) {
    const uint32_t os_error = platform::GetLastError();
    std::fprintf(stderr,
                 "zeproduce: ZE_OpenDowngradeDevice refused %s: its controller does not answer "
                 "as a production controller (%s)\n",
                 path.c_str(),
                 os_error != 0 ? ze::SystemErrorLine(os_error).c_str()
                               : "its inquiry answered, with no operating-system error");
    platform::CloseDrive(drive);
    return 1;
  }
  ze::DeviceOf(handle)->set_log_folder(options.logs);
  if (!ZE_SetFirmwareFilePath(handle, firmware.c_str())) {
    std::fprintf(stderr, "zeproduce: the library refused the firmware image %s: %s\n",
                 firmware.c_str(),
                 ze::FailureLine(ZE_GetLastError(handle), "no error code").c_str());
    ZE_CloseDevice(handle);
    platform::CloseDrive(drive);
    return 1;
  }
  StepLog log;
  log.folder = options.logs;
  // The log file is named when the run opens it: every file there before is an older run's.
  log.older_file = FindLogFile(options.logs);
  if (!log.older_file.empty()) {
    log.older_size = static_cast<std::streamoff>(std::filesystem::file_size(log.older_file, error));
  }
  ZE_RegisterDeviceMessageHandler(handle, &StepLog::Listen, &log);
  ZeMpParameters parameters{};
  ZeSortingOptions sorting{};
  ZeDeviceInfo info{};
  FillRecords(options, flash, &parameters, &sorting, &info);

  std::printf("== ZE_Preformat on %s\n", path.c_str());
  std::fflush(stdout);
  const int result = ZE_Preformat(handle, &parameters, &info);
  log.PrintNewLogLines();
  if (log.sorting_reports != 0) {
    std::printf(">> (%zu progress reports of the sorting library)\n", log.sorting_reports);
  }
  const uint32_t code = ZE_GetLastError(handle);
  const uint32_t capacity = ze::DeviceOf(handle)->run_state().device_capacity;
  ZE_CloseDevice(handle);
  if (result != 1) {
    std::printf("== the run failed: %s\n",
                ze::FailureLine(code, "the library gave no error code (see the MP log)").c_str());
    platform::CloseDrive(drive);
    return 1;
  }
  std::printf("== the run passed: capacity %u sectors (%u MiB)\n", capacity, capacity / 2048);
  std::array<uint8_t, 8> reply{};
  SptiRequest request{};
  request.transfer_length = reply.size();
  request.data = reply.data();
  const bool read = SPTI_ReadCapacity(drive, &request) == 1;
  platform::CloseDrive(drive);
  if (!read) {
    std::printf("== the booted drive refused READ CAPACITY (status 0x%02X, sense %X/%02X/%02X)\n",
                request.scsi_status, request.sense_key, request.asc, request.ascq);
    return 1;
  }
  const uint32_t blocks = platform::GetBe32(&reply[0]) + 1;
  std::printf("== the booted drive: READ CAPACITY %u blocks of %u bytes\n", blocks,
              platform::GetBe32(&reply[4]));
  if (blocks != capacity) {
    std::printf("== the drive presents %u blocks, not the run's capacity %u\n", blocks, capacity);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, &options, &problem)) {
    std::fprintf(stderr, "zeproduce: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  sim::RegisterPlatformBackends();
  return Produce(options);
}
