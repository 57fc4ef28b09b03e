// quillet_station: the viewer on a simulated station, opened and left to the user.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "sim/platform_backends.h"
#include "station_viewer.h"
#include "viewer/window/quillet_app.h"

namespace {

namespace fs = std::filesystem;

// Printed whole to stdout for --help and after the cause of a usage error to stderr, so a change
// to the options or the exit statuses in main belongs here too.
constexpr const char* kUsage =
    "usage: quillet_station <station folder>\n"
    "  Opens the viewer (its application object and window, unchanged) on a simulated station\n"
    "  made by \"simdrive station create\" and leaves it to you: SCAN lists the station's booted\n"
    "  drives by their letters, READ shows the production record of the one chosen. The viewer\n"
    "  runs in <station>/viewer, made here: bin/ with its execute firmware and the station's\n"
    "  SETTING.SET and FlashDatabase.ini, copied afresh at every start. The station's hubs stand\n"
    "  for the machine's USB tree, its volumes/ folder for the drive letters, and a clock counts\n"
    "  the reads' waits without sleeping them. Needs a display.\n"
    "  Exit status 0 when the window ran and was closed, 1 when it could not open (the cause is\n"
    "  told), 2 for a usage error.\n";

// The toolkit's application object: the program's work is CQuilletApp's, run from main.
class QuilletToolkitApp : public wxApp {
 public:
  // There is nothing to set up here: main starts the toolkit with wxEntryStart and hands control
  // to CQuilletApp::InitInstance.
  bool OnInit() override { return true; }
};

// Returns the exit status for a usage error, so that main can print and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "quillet_station: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

// Registers the factory with which wxEntryStart makes the application object, and leaves main to
// the program.
wxIMPLEMENT_APP_NO_MAIN(QuilletToolkitApp);

int main(int argc, char** argv) {
  std::string station;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A folder whose name begins with a dash has to be given as ./-name.
    if (!arg.empty() && arg[0] == '-') return Usage("unknown option " + arg);
    if (!station.empty()) return Usage("one station folder only");
    station = arg;
  }
  if (station.empty()) return Usage("no station folder");
  std::error_code error;
  // lexically_normal keeps a trailing slash, so "st/" becomes "/home/st/" and the loop below takes
  // the slash off; the root "/" alone is left as it is. Paths built from `station` are then the
  // same for both spellings.
  station = fs::absolute(station, error).lexically_normal().string();
  while (station.size() > 1 && station.back() == '/') station.pop_back();
  const std::string folder = viewer::program::StationViewerFolder(station);
  std::string reason;
  if (!viewer::program::PrepareStationViewer(station, folder, &reason)) {
    std::fprintf(stderr, "quillet_station: %s\n", reason.c_str());
    return 1;
  }

  // Has to come before Enter, which opens the station's hubs through the registered backends.
  sim::RegisterPlatformBackends();
  // Declared ahead of the clock and the application, so it is destroyed after them and the process
  // stays pointed at the station until they are gone.
  viewer::program::StationViewerScope scope;
  if (!scope.Enter(station, folder, &reason)) {
    std::fprintf(stderr, "quillet_station: %s\n", reason.c_str());
    return 1;
  }
  platform::testing::PerThreadFakeClock clock;
  platform::ScopedClock clock_scope(clock);
  // The locks lie inside the station, so two viewers meet only when they are opened on the same
  // station; another station has its own folder.
  const std::string lock_folder = station + "/locks";
  fs::create_directories(lock_folder, error);

  // The toolkit sees the program's name only.
  int toolkit_argc = 1;
  if (!wxEntryStart(toolkit_argc, argv)) {
    std::fprintf(stderr,
                 "quillet_station: the window toolkit did not start: no display (set DISPLAY, or "
                 "run under xvfb-run)\n");
    return 1;
  }
  int code = 0;
  {
    // The services and the application live in an inner block because they have to be destroyed
    // before wxEntryCleanup takes the toolkit down.
    viewer::window::WxQuilletServices services;
    viewer::window::CQuilletApp app(services, lock_folder);
    switch (app.InitInstance()) {
      case viewer::window::CQuilletApp::Start::kRan:
        break;
      case viewer::window::CQuilletApp::Start::kSecondInstance:
        std::fprintf(stderr, "quillet_station: a viewer runs already on this station\n");
        code = 1;
        break;
      // These two set the exit status only; this switch prints no text for them.
      case viewer::window::CQuilletApp::Start::kMissingFiles:
      case viewer::window::CQuilletApp::Start::kLockFailed:
        code = 1;
        break;
    }
  }
  wxEntryCleanup();
  return code;
}
