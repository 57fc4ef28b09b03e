#pragma once

#include <string>
#include <vector>

// What the station's own files lack, said before any port starts. The files still load as they
// always do (a missing key reads as its default, a missing start-up configuration as every
// default); these findings only tell the operator so, and name the two gaps a run must not
// start on.
namespace station {

// What the window says when its set-up cannot load a setting file, the one text it has for a
// station whose start-up configuration names none.
inline constexpr const char* kLostSettingText = "Lost setting.set.";

struct StationFileFinding {
  // A run must not start on the file: a drive would be produced from values the file does not
  // hold (a file that is no setting file, a setting file without its serial settings).
  bool refuses = false;
  std::string text;
};

// The setting file against the keys its own Save always writes: "setting.dat lacks 57 of the keys
// it should hold, the first: serialNumber"; a file without a "Setting" section is "not a setting
// file"; one that lacks any of its serial settings refuses the run. Nothing for a file that holds
// every key, and nothing for a missing file (the run and the window say that themselves).
std::vector<StationFileFinding> CheckSettingFile(const std::string& path);

// The start-up configuration: a missing file is the window's "Lost setting.set."; a file without
// a "Config" section gives every start-up value its default. Neither refuses a run.
std::vector<StationFileFinding> CheckStationConfigFile(const std::string& path);

// Each part record of the part database that lacks a key the device needs (or holds it without
// a value), by its section and the first key it lacks. None refuses a run: a drive of another
// part still runs.
std::vector<StationFileFinding> CheckPartDatabase(const std::string& path);

}  // namespace station
