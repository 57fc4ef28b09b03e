#pragma once

#include <string>

// The viewer on a simulated station: a folder of its own beside the station's files, as the
// viewer is a program of its own beside the station program. The station's bin/ holds the
// production firmware, which the viewer's pattern for a model would find as well, so the viewer
// gets its own bin/ with its execute firmware.
namespace viewer::program {

// The viewer's folder of a station: <station>/viewer.
std::string StationViewerFolder(const std::string& station);

// Makes `folder` a viewer's folder for the station: bin/ with the viewer's execute firmware of
// every model, and the station's SETTING.SET and FlashDatabase.ini, copied afresh at each call so
// that the viewer reads what the station holds now. False with the cause.
bool PrepareStationViewer(const std::string& station, const std::string& folder,
                          std::string* reason);

}  // namespace viewer::program
