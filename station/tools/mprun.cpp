// The command-line production run: a simulated station's drives produced as the operator window
// starts them, one port or all at once, each port's steps printed as they come, then each port's
// outcome.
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
    "  Produces the drives of a simulated station as the operator window starts them: the\n"
    "  port manager's port table, each drive's flash part from the part database, the setting\n"
    "  file, the station's run information, the register file and one serial counter for all\n"
    "  ports; the firmware image is written into the work folder. Every port runs the whole\n"
    "  production worker on a thread of its own; each step is printed as \"port N: STEP\",\n"
    "  then each port's PASS or the error's text and display number; a port whose drive cannot\n"
    "  be opened, gives no device map or has no part in the database is not started.\n"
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
    "  SIGINT or SIGTERM stops every running port: each ends failed at its next poll.\n"
    "  Exit status 0 when every port passed, 1 when one failed or the run could not start\n"
    "  (with its cause), 2 for a usage error.\n";

// Set by SIGINT and SIGTERM: the run stops every port instead of ending mid-write.
std::atomic<bool> stop_requested{false};

// Does nothing but set the flag: a handler can interrupt the program anywhere, even inside printf,
// so printing or allocating here could corrupt or lock up the run. The run gets the flag's address
// through options.stop and does the stopping from ordinary code. C linkage matches what
// std::signal expects of a handler.
extern "C" void RequestStop(int) {
  stop_requested.store(true);
}

// Takes the whole text as a decimal number from 1 to 16 and writes *port only on success, so a
// refused value leaves the option as it was. "16" gives 16; "0", "17", "4x" and an empty text are
// refused.
bool ParsePort(const char* text, uint32_t* port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // end == text means no digit was read, and a character left at end means trailing text. The
  // upper bound also catches a sign and an overflow: strtoul turns "-1" into the largest unsigned
  // long, which is above 16.
  if (end == text || *end != '\0' || value < 1 || value > 16) return false;
  *port = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognized only as the sole argument and goes to stdout with status 0. Beside other
  // arguments it reaches the loop below and is refused as an unknown option with status 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  station_tools::StationRunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The options that take a value are checked for one here, once, so that each argv[++i] in the
    // branches below stays inside argv. A new option with a value must be added to this test as
    // well.
    const bool valued = arg == "--port" || arg == "--data" || arg == "--setting" || arg == "--work";
    if (valued && i + 1 >= argc) {
      std::fprintf(stderr, "mprun: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (arg == "--port") {
      if (!ParsePort(argv[++i], &options.port)) {
        // ParsePort's argument already advanced i, so argv[i] is the refused value here and not
        // "--port".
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
      // rfind with position 0 can match only at the start, so the condition asks whether the
      // argument begins with a dash. Once a station is set, a second plain argument fails the
      // condition and ends in the error below.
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
  // The flag is a global, so its address stays valid for as long as any port polls it. The
  // handlers are installed only after the arguments are accepted; until then a signal keeps its
  // default action and ends the program.
  options.stop = &stop_requested;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::vector<station_tools::PortRun> runs;
  std::string reason;
  // False means that the run as a whole did not start, with the cause in reason. A port that fails
  // on its own is reported in its entry of runs and told apart in the loop below.
  const bool ran = station_tools::RunStation(
      options,
      [](uint32_t port, const std::string& step) {
        // A step is printed by a single printf call, which keeps its line whole when several ports
        // report at once. The flush makes it appear immediately even when stdout is a pipe or a
        // file, where output is otherwise held in a buffer.
        std::printf("port %2u: %s\n", port, step.c_str());
        std::fflush(stdout);
      },
      &runs, &reason);
  if (!ran) {
    std::fprintf(stderr, "mprun: the run cannot start: %s\n", reason.c_str());
    return 1;
  }
  size_t passed = 0;
  for (const station_tools::PortRun& run : runs) {
    // Checked before passed, because a port that was not started has a cause to show and no
    // result. It still counts in runs.size(), so it makes the exit status 1.
    if (!run.not_started.empty()) {
      std::printf("port %2u %s: NOT STARTED: %s\n", run.port, run.device_path.c_str(),
                  run.not_started.c_str());
    } else if (run.passed) {
      ++passed;
      std::printf("port %2u %s: PASS, %s flash, serial %s, %u sectors at %c:\n", run.port,
                  run.device_path.c_str(), run.flash_part.c_str(), run.serial.c_str(), run.capacity,
                  run.letter != 0 ? run.letter : '?');
    } else {
      std::printf("port %2u %s: FAIL %s\n", run.port, run.device_path.c_str(),
                  run.error_text.c_str());
    }
  }
  std::printf("%zu of %zu ports passed\n", passed, runs.size());
  return passed == runs.size() ? 0 : 1;
}
