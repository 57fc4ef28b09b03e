#pragma once

// One run of a station's ports with a setting record of the test's own.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "station/settings/production_setting.h"
#include "station_run.h"

namespace station_tools::testing {

// Writes the settings into a setting file of `folder`, then runs the station as `options` say
// with that file and `folder`/run as the work folder. The save also writes the serial range into
// the program folder's SETTING.SET: `folder`'s, not the test program's.
inline bool RunWithSettings(StationRunOptions options, station::CProductionSetting settings,
                            const std::string& folder, std::vector<PortRun>* runs,
                            std::string* reason, const StepPrinter& printer = nullptr) {
  std::filesystem::create_directories(folder);
  options.setting = folder + "/setting.dat";
  {
    platform::ScopedProgramFolder program(folder);
    std::string path = options.setting;
    if (settings.Save(path) != 1) {
      *reason = "cannot write " + options.setting;
      return false;
    }
  }
  options.work = folder + "/run";
  return RunStation(options, printer, runs, reason);
}

}  // namespace station_tools::testing
