/*
 * Runs the check of a drive folder from the command line and turns its outcome into text and an
 * exit status. The arguments are first parsed into one options struct; without volume options the
 * drive gets the flash check alone, otherwise one library call fills both the flash report and the
 * volume report. The flash text is formatted either way, and the volume text or JSON members are
 * joined onto it. Status 2 means a refused command line, 1 a finding or a drive that cannot be
 * read, 0 neither.
 */
#include "simdrive_check.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include "sim/checker/drive_volume.h"
#include "sim/drive_check.h"

namespace simdrive {

namespace {

struct CheckOptions {
  std::string folder;
  bool json = false;
  bool volume = false;
  sim::check::VolumeExpectation expect;
};

// Takes decimal digits alone, so signs, spaces and 0x are refused. Nineteen digits stay below 2^64
// (9999999999999999999 against 18446744073709551615), which keeps std::stoull from throwing
// out_of_range. The value is already overwritten when the limit refuses it, so it counts only on
// true.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  *value = std::stoull(text);
  return *value <= limit;
}

// False after saying why on stderr.
bool ParseOptions(const std::vector<std::string>& args, CheckOptions* options) {
  sim::check::VolumeExpectation& expect = options->expect;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    static const std::set<std::string> kValued = {"--media-type", "--fs",      "--label",
                                                  "--preload",    "--serial",  "--format-kind",
                                                  "--cd-image",   "--capacity"};
    const bool valued = kValued.count(arg) != 0;
    if (arg.rfind("--", 0) == 0 && !valued && arg != "--json" && arg != "--volume") {
      std::cerr << "simdrive: check has no option " << arg << "\n  " << kCheckUsage;
      return false;
    }
    if (valued && i + 1 >= args.size()) {
      std::cerr << "simdrive: check's " << arg << " needs a value\n  " << kCheckUsage;
      return false;
    }
    // The next argument is consumed whatever it looks like: --label --json sets the label to
    // "--json". A repeated option keeps its last value.
    const std::string value = valued ? args[++i] : "";
    uint64_t number = 0;
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--volume") {
      options->volume = true;
    } else if (arg == "--media-type" && ParseNumber(value, 3, &number)) {
      expect.media_type = static_cast<uint32_t>(number);
    } else if (arg == "--fs" &&
               (value == "fat16" || value == "fat32" || value == "ntfs" || value == "exfat")) {
      expect.file_system = value;
    } else if (arg == "--label") {
      expect.label = value;
    } else if (arg == "--preload" && std::filesystem::is_directory(value)) {
      expect.preload = value;
    } else if (arg == "--serial") {
      expect.serial = value;
    } else if (arg == "--format-kind" && ParseNumber(value, 255, &number)) {
      expect.format_kind = static_cast<uint8_t>(number);
    } else if (arg == "--cd-image" && std::filesystem::is_regular_file(value)) {
      expect.cd_image = value;
    } else if (arg == "--capacity" && ParseNumber(value, UINT32_MAX, &number)) {
      expect.capacity = number;
    } else if (valued) {
      // Reached when the option's own branch above refused the value: a number out of range, an
      // unknown file system or a path that does not exist.
      std::cerr << "simdrive: check's " << arg << " cannot take \"" << value << "\""
                << (arg == "--preload"    ? " (no such folder)"
                    : arg == "--cd-image" ? " (no such file)"
                                          : "")
                << "\n  " << kCheckUsage;
      return false;
    } else if (options->folder.empty() && !arg.empty() && arg[0] != '-') {
      options->folder = arg;
    } else {
      std::cerr << "simdrive: check takes one folder and the options below, not \"" << arg
                << "\"\n  " << kCheckUsage;
      return false;
    }
  }
  if (options->folder.empty()) {
    std::cerr << "simdrive: check takes a drive folder\n  " << kCheckUsage;
    return false;
  }
  // Expectations are compared at the volume level, so --label X alone acts as if --volume had been
  // given too.
  options->volume = options->volume || expect.Any();
  return true;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& args) {
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    std::cout << "usage:\n  " << kCheckUsage;
    return 0;
  }
  CheckOptions options;
  // A command line the tool cannot take: exit status 2, as every tool of the station.
  if (!ParseOptions(args, &options)) return 2;
  sim::check::CheckReport report;
  std::string reason;
  if (!options.volume) {
    if (!sim::CheckDrive(options.folder, &report, &reason)) {
      std::cerr << "simdrive: cannot check " << options.folder << ": " << reason << '\n';
      return 1;
    }
    std::cout << sim::DescribeCheck(report, options.json);
    return report.clean() ? 0 : 1;
  }
  sim::check::VolumeReport volume;
  if (!sim::check::CheckDriveVolume(options.folder, options.expect, &report, &volume, &reason)) {
    std::cerr << "simdrive: cannot check " << options.folder << ": " << reason << '\n';
    return 1;
  }
  std::string flash = sim::DescribeCheck(report, options.json);
  if (options.json) {
    // One object: the flash members, then the volume's.
    flash.erase(flash.find_last_of('}'));
    // The erase cut the flash object's closing brace and whatever followed it, so {"a": 1} and the
    // members "b": 2 print as {"a": 1, "b": 2}. FormatVolumeReportJson therefore has to give bare
    // members without braces of their own.
    std::cout << flash << ", " << sim::check::FormatVolumeReportJson(volume) << "}\n";
  } else {
    std::cout << flash << sim::check::FormatVolumeReport(volume);
  }
  return report.clean() && volume.clean() ? 0 : 1;
}

}  // namespace simdrive
