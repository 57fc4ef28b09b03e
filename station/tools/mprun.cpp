// The command-line production run: a simulated station's drives produced as the operator window
// starts them, one port or all at once, each port's steps printed as they come, then each port's
// outcome and the totals.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "station_run.h"

namespace {

constexpr const char* kUsage =
    "usage: mprun <station folder> [--port N] [--data FOLDER] [--setting FILE] [--work FOLDER]\n"
    "             [--quiet]\n"
    "  Produces the drives of a simulated station as the operator window starts them: the\n"
    "  port manager's port table, each drive's flash part from the part database, the setting\n"
    "  file, the station's run information, the register file and one serial counter for all\n"
    "  ports; the firmware image is written into the work folder. Every port runs the whole\n"
    "  production worker on a thread of its own; each step is printed as the window shows it,\n"
    "  with the time since the port started (\"port  3  00:12 Pre-Format\"). The last lines\n"
    "  are one a port, its verdict (PASS, or FAIL with the error's text and display number and,\n"
    "  in brackets, the cause where the station knows it: stopped by the operator, the drive\n"
    "  left its port, the drive stopped answering, the host's disk), serial, capacity, elapsed\n"
    "  time and MP log, then the totals. A port whose drive cannot be opened, gives no device\n"
    "  map or has no part in the database is not started.\n"
    "  What the station's files lack is said before any port starts (a setting file's missing\n"
    "  keys, a missing SETTING.SET, a part record's missing key) and the run goes on with the\n"
    "  defaults; a setting file without a \"Setting\" section or without its serial settings\n"
    "  stops it. SETTING.SET's SaveMPLog=1 keeps each port's MP log (MPLog/ of the data folder).\n"
    "  One run at a time holds a station, mprun or the operator window (the lock in\n"
    "  <station folder>/locks): another is refused, naming the holder, and changes nothing.\n"
    "  Each port holds its drive's production lock while it runs (the one zeproduce takes): a\n"
    "  port whose drive another run holds is not started.\n"
    "  --port     operator port 1..16 alone (default: every port with a drive)\n"
    "  --data     the folder of FlashDatabase.ini, PNIndex.ini, SETTING.SET, register/ and\n"
    "             the test firmware in bin/bin2/FIRSTEXECUTE/,\n"
    "             read afresh by every run, where the logs go (default: the station folder)\n"
    "  --setting  the setting file (default: the one SETTING.SET names, setting_file/setting.dat\n"
    "             of the data folder); its serialNumber is the counter, written before each\n"
    "             serial is given\n"
    "  --work     what the run writes of its own: firmware image, drive letters, semaphores\n"
    "             (default: <station folder>/run)\n"
    "  --quiet    the verdicts and totals only, no step lines\n"
    "  SIGINT or SIGTERM stops every running port: each ends failed at its next poll, once,\n"
    "  its verdict naming the operator's stop.\n"
    "  Exit status 0 when every port passed, 1 when one failed or the run could not start\n"
    "  (with its cause), 2 for a usage error.\n";

// Set by SIGINT and SIGTERM: the run stops every port instead of ending mid-write.
std::atomic<bool> stop_requested{false};

extern "C" void RequestStop(int) {
  stop_requested.store(true);
}

// "62.5 MB": a capacity in 512-byte sectors.
std::string CapacityText(uint32_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", sectors / 2048.0);
  return text;
}

void PrintVerdict(const station_tools::PortRun& run) {
  std::printf("port %2u %s: ", run.port, run.device_path.c_str());
  if (!run.not_started.empty()) {
    std::printf("NOT STARTED: %s\n", run.not_started.c_str());
    return;
  }
  if (run.passed) {
    std::printf("PASS, %s flash, serial %s, %u sectors (%s) at %c:", run.flash_part.c_str(),
                run.serial.c_str(), run.capacity, CapacityText(run.capacity).c_str(),
                run.letter != 0 ? run.letter : '?');
  } else {
    std::printf("FAIL %s", run.error_text.c_str());
    if (!run.cause.empty()) std::printf(" [%s]", run.cause.c_str());
    std::printf(", serial %s", run.serial.empty() ? "none" : run.serial.c_str());
    if (run.capacity != 0) {
      std::printf(", %u sectors (%s)", run.capacity, CapacityText(run.capacity).c_str());
    }
  }
  const std::string log = !run.log_enabled       ? "no MP log (SaveMPLog=0)"
                          : run.log_file.empty() ? "nothing in the MP log"
                                                 : "MP log " + run.log_file;
  std::printf(", %s, %s\n", station_tools::ElapsedText(run.elapsed_ms).c_str(), log.c_str());
}

bool ParsePort(const char* text, uint32_t* port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 16) return false;
  *port = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  station_tools::StationRunOptions options;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "--port" || arg == "--data" || arg == "--setting" || arg == "--work";
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (valued && i + 1 >= argc) {
      std::fprintf(stderr, "mprun: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (arg == "--port") {
      if (!ParsePort(argv[++i], &options.port)) {
        std::fprintf(stderr, "mprun: --port takes 1..16, not \"%s\"\n%s", argv[i], kUsage);
        return 2;
      }
    } else if (arg == "--data") {
      options.data = argv[++i];
    } else if (arg == "--setting") {
      options.setting = argv[++i];
    } else if (arg == "--work") {
      options.work = argv[++i];
    } else if (arg.rfind("-", 0) != 0 && options.station.empty()) {
      options.station = arg;
    } else {
      std::fprintf(stderr, "mprun: unknown option or second station \"%s\"\n%s", arg.c_str(),
                   kUsage);
      return 2;
    }
  }
  if (options.station.empty()) {
    std::fprintf(stderr, "mprun: no station folder given\n%s", kUsage);
    return 2;
  }
  options.stop = &stop_requested;
  options.warn = [](const std::string& finding) {
    std::printf("mprun: %s\n", finding.c_str());
    std::fflush(stdout);
  };
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::vector<station_tools::PortRun> runs;
  std::string reason;
  station_tools::StepPrinter printer;
  if (!quiet) {
    printer = [](uint32_t port, uint64_t elapsed_ms, const std::string& step) {
      std::printf("port %2u  %s %s\n", port, station_tools::ElapsedText(elapsed_ms).c_str(),
                  step.c_str());
      std::fflush(stdout);
    };
  }
  const bool ran = station_tools::RunStation(options, printer, &runs, &reason);
  if (!ran) {
    std::fprintf(stderr, "mprun: the run cannot start: %s\n", reason.c_str());
    return 1;
  }
  size_t passed = 0;
  size_t failed = 0;
  uint64_t longest = 0;
  for (const station_tools::PortRun& run : runs) {
    PrintVerdict(run);
    if (run.not_started.empty()) {
      (run.passed ? passed : failed) += 1;
      longest = std::max(longest, run.elapsed_ms);
    }
  }
  std::printf("%zu of %zu ports passed, %zu failed, %zu not started, in %s%s\n", passed,
              runs.size(), failed, runs.size() - passed - failed,
              station_tools::ElapsedText(longest).c_str(),
              stop_requested.load() ? "; stopped by the operator" : "");
  return passed == runs.size() ? 0 : 1;
}
