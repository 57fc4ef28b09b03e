// simdrive: creates a simulated drive folder, shows it, and runs its inquiry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "create_options.h"
#include "drive_report.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"
#include "sim/drive_state.h"
#include "sim/inquiry_reply.h"
#include "sim/pm_area.h"
#include "simdrive_check.h"
#include "station_command.h"
#include "station_logs.h"

namespace {

// Leaves out the create command, whose usage belongs to the option parser of create; FullUsage
// joins the two. Commands handled here print this text alone for their own help and errors.
constexpr const char* kUsage =
    "usage:\n"
    "  simdrive show <folder> [--logs FOLDER]\n"
    "                              configuration, state, module list, counters, the disk the\n"
    "                              booted drive presents (READ CAPACITY) and the verdict of\n"
    "                              the last run in the MP logs: of a drive of a station, the\n"
    "                              newest log of its port (in the station's hub order) in the\n"
    "                              station's log/ folder; else the newest in <folder>-logs\n"
    "                              (where zeproduce writes it) or FOLDER. Reads the drive\n"
    "                              without changing it; exit status 1 when a file of the\n"
    "                              folder is damaged\n"
    "  simdrive inquiry <folder>   runs the INQU inquiry on the drive and decodes the reply\n"
    "  simdrive area <folder> <area> <file>\n"
    "                              writes partition manager area <area> (0..255) of the booted\n"
    "                              drive to <file>, unwritten stretches as holes\n"
    "  simdrive check <folder> [--json]\n"
    "                              checks the flash tables against the drive's bad blocks\n"
    "  simdrive host-disk <folder> none|full|read-only|io-error[,after:K]\n"
    "                              fails the host's disk under the drive's own files after K\n"
    "                              operations, as a test of a full disk does; none mends it\n"
    "  simdrive station ...        simulated stations of hubs and drives (simdrive station "
    "--help)\n"
    "  simdrive <command> --help   the usage of one command\n";

// Used where no single command is known: an empty command line, an unknown command and the tool's
// own help.
std::string FullUsage() {
  return std::string(kUsage) + "  " + simdrive::kCreateUsage;
}

// "--help" or "-h" anywhere after the command asks for the command's usage.
bool AsksForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

// Requested help is a success, so it goes to stdout with status 0, while the same text after a
// usage error goes to stderr through Fail.
int Help(const std::string& usage) {
  std::cout << usage;
  return 0;
}

// Returns the status so that a command can end with "return Fail(...)". Callers that want another
// status, or have more lines to print, drop the result.
int Fail(const std::string& message) {
  std::cerr << "simdrive: " << message << '\n';
  return 1;
}

// A command line the tool cannot take: exit status 2, as every tool of the station.
int UsageError(const std::string& message) {
  Fail(message);
  return 2;
}

// Splits the two kinds of failure: options that cannot be parsed end with status 2 and the usage,
// a folder that cannot be created with status 1 and the cause alone.
int Create(const std::vector<std::string>& args) {
  std::string folder;
  sim::DriveConfig config;
  std::string error;
  if (!simdrive::ParseCreateOptions(args, &folder, &config, &error)) {
    return UsageError(error + "\n" + simdrive::kCreateUsage);
  }
  if (!sim::CreateDrive(folder, config, &error)) return Fail(error);
  std::cout << "created simulated drive in " << folder << '\n';
  return 0;
}

// The MP logs zeproduce writes beside a drive folder unless told otherwise.
std::string DefaultLogs(const std::string& folder) {
  // Trailing slashes go first, or the logs would be looked for inside the drive folder:
  // "drives/a//" gives "drives/a-logs". The size limit of the loop keeps "/" itself from becoming
  // empty.
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "-logs";
}

// Settles where the logs are before it loads the drive, in this order: the --logs folder, the log
// folder of the station the drive belongs to, then the folder named after the drive. The report
// goes to stdout as a whole and damage to stderr after it.
int Show(const std::vector<std::string>& args) {
  std::string folder;
  std::string logs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--logs") {
      if (i + 1 == args.size()) return UsageError("--logs needs a folder\n" + std::string(kUsage));
      logs = args[++i];
    } else if (args[i].starts_with("--") || !folder.empty()) {
      return UsageError("show takes one folder and --logs FOLDER, not \"" + args[i] + "\"\n" +
                        kUsage);
    } else {
      folder = args[i];
    }
  }
  if (folder.empty()) return UsageError("show needs a folder\n" + std::string(kUsage));
  // A drive of a station: its runs' logs are the station's, by the drive's port.
  std::string last_run;
  // An explicit --logs skips the station lookup, so last_run stays empty and DescribeDrive gets
  // just the folder.
  if (logs.empty()) {
    if (const std::optional<simdrive::StationLogs> station = simdrive::FindStationLogs(folder)) {
      logs = station->folder;
      // The port counts from 0 while operators count from 1, so port 0 is shown as operator port
      // 1. A station drive without such a number still uses the station's log folder, but gets an
      // explanation in place of a verdict.
      last_run = station->port
                     ? simdrive::LastRunVerdict(logs, station->port) + ", operator port " +
                           std::to_string(*station->port + 1) + " in the station's hub order"
                     : "not known: the drive sits on a port of the station's "
                       "controller, which the hub order does not number";
    }
  }
  if (logs.empty()) logs = DefaultLogs(folder);
  sim::DriveConfig config;
  std::string error;
  if (!sim::LoadDriveConfig(folder, &config, &error)) return Fail(error);
  sim::DriveState state;
  // A missing or unreadable state does not end the command, unlike the configuration above: the
  // report is still made, with a null state and the cause in error.
  bool has_state = sim::LoadDriveState(folder, &state, &error);
  std::vector<std::string> damage;
  std::cout << simdrive::DescribeDrive(folder, config, has_state ? &state : nullptr, error, logs,
                                       &damage, last_run);
  // Fail is called for its stderr line here; the status comes from the list below, so several
  // problems are all printed before the command ends with 1.
  for (const std::string& problem : damage) Fail("damaged drive folder: " + problem);
  return damage.empty() ? 0 : 1;
}

// Sends one command block to the opened drive and sorts the outcome in layers: an operating-system
// error, no answer, a SCSI status other than 0, and last a reply that does not decode. Reply bytes
// are decoded only after the first three are ruled out.
int Inquiry(const std::string& folder) {
  std::string error;
  std::shared_ptr<sim::Drive> drive = sim::Drive::Open(folder, &error);
  if (!drive) return Fail(error);
  // INQU function 0 at index 0, 512 bytes in, the length big-endian in bytes 8 and 9.
  const std::vector<uint8_t> block = {0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x02, 0x00, 0x00, 0x00, 'I',  'N',  'Q',  'U'};
  // The block asks for 0x0200 = 512 bytes and this buffer receives them, so a change of one length
  // needs the other changed with it.
  std::vector<uint8_t> reply(sim::kInquiryReplySize);
  sim::Answer answer = drive->Execute(block, platform::DataDirection::kIn, reply);
  switch (answer.kind) {
    case sim::AnswerKind::kOsError:
      return Fail("the inquiry failed with operating-system error " +
                  std::to_string(answer.os_error));
    case sim::AnswerKind::kNoAnswer:
      return Fail("the drive did not answer the inquiry (the host would time out)");
    case sim::AnswerKind::kDone:
      break;
  }
  if (answer.scsi_status != 0) {
    std::string sense;
    for (uint8_t byte : answer.sense) {
      // A space, two hex digits and the terminating zero fill the four characters exactly.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      sense += hex;
    }
    return Fail("the drive refused the inquiry, status " + std::to_string(answer.scsi_status) +
                ", sense" + sense);
  }
  sim::InquiryReply decoded;
  if (!sim::DecodeInquiryReply(reply, &decoded, &error)) return Fail("bad reply: " + error);
  std::cout << simdrive::DescribeInquiry(decoded);
  return 0;
}

// Reads args[0] to args[2] without a check of its own; main lets it run with exactly three
// arguments.
int Area(const std::vector<std::string>& args) {
  char* end = nullptr;
  // Base 0 lets the number be written as 16, 0x10 or, with a leading zero, in octal as 020.
  const unsigned long area = std::strtoul(args[1].c_str(), &end, 0);
  // An empty text leaves end on its terminator and would pass as area 0. The minus sign is refused
  // by itself because strtoul accepts it and negates: "-0" would pass as 0.
  if (args[1].empty() || *end != '\0' || area > 255 || args[1][0] == '-') {
    return UsageError("area takes an area number from 0 to 255, not \"" + args[1] + "\"\n" +
                      kUsage);
  }
  std::string error;
  if (!sim::DumpPmArea(args[0], static_cast<uint8_t>(area), args[2], &error)) return Fail(error);
  uint64_t first = 0;
  uint64_t size = 0;
  // The file is written by now; this lookup supplies the block numbers for the message.
  sim::FindPmArea(args[0], static_cast<uint8_t>(area), &first, &size, &error);
  std::cout << "wrote area " << area << " (" << size << " blocks from block " << first << ") to "
            << args[2] << '\n';
  return 0;
}

// Needs exactly two arguments, which main checks. The fault is parsed before the folder is
// touched, so a mistyped one ends with status 2 and changes nothing.
int HostDiskCommand(const std::vector<std::string>& args) {
  sim::HostDisk disk;
  std::string error;
  if (!sim::ParseHostDisk(args[1], &disk, &error)) return UsageError(error + "\n" + kUsage);
  if (!sim::SetHostDisk(args[0], disk, &error)) return Fail(error);
  std::cout << "the host disk of " << args[0] << ": " << sim::FormatHostDisk(disk) << '\n';
  return 0;
}

}  // namespace

// Takes the command word off the list and hands the rest to one function whose result becomes the
// exit status. The argument counts of inquiry, host-disk and area are checked here, since their
// functions index the list directly; station, check, create and show look at their own arguments.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given\n" + FullUsage());
  // Has to be a copy: a reference to the first element would name the next argument after the
  // erase below.
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") return Help(FullUsage());
  // These two go out before any help test because they answer --help with a usage of their own.
  if (command == "station") return simdrive::RunStationCommand(args);
  if (command == "check") return simdrive::RunCheckCommand(args);
  if (command == "create") {
    return AsksForHelp(args) ? Help(std::string("usage:\n  ") + simdrive::kCreateUsage)
                             : Create(args);
  }
  if (command == "show" || command == "inquiry") {
    if (AsksForHelp(args)) return Help(kUsage);
    if (command == "show") return Show(args);
    if (args.size() != 1) return UsageError(command + " takes exactly one folder\n" + kUsage);
    return Inquiry(args.front());
  }
  if (command == "host-disk") {
    if (AsksForHelp(args)) return Help(kUsage);
    if (args.size() != 2) {
      return UsageError("host-disk takes a folder and a fault\n" + std::string(kUsage));
    }
    return HostDiskCommand(args);
  }
  if (command == "area") {
    if (AsksForHelp(args)) return Help(kUsage);
    if (args.size() != 3)
      return UsageError("area takes a folder, an area and a file\n" + std::string(kUsage));
    return Area(args);
  }
  return UsageError("unknown command \"" + command + "\"\n" + FullUsage());
}
