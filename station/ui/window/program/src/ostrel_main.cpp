// ostrel: the station's operator window.
#include <cstdio>
#include <cstring>

#include "station/ui/window/ostrel_program.h"

namespace {

constexpr const char* kUsage =
    "usage: ostrel\n"
    "  The station's operator window: sixteen ports in two columns, each drive's identity, its\n"
    "  production run's steps and its pass or fail. Runs once per machine: a second start, while\n"
    "  it or another run holds the station, says which run holds it and ends with status 1.\n"
    "  Reads SETTING.SET, FlashDatabase.ini, PNIndex.ini and the current setting file beside the\n"
    "  program; keeps its own values (language, port numbering) in keystore.reg there. Needs a\n"
    "  display.\n";

}  // namespace

int main(int argc, char** argv) {
  // Every other argument is the toolkit's (--display and the like).
  for (int i = 1; i < argc; ++i) {
    // The scan runs before RunOstrel starts the toolkit, so the help prints even without a
    // display. A match at any position wins: `ostrel --display :1 -h` prints the usage and ends
    // with 0.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  station::ui::window::WxAppServices services;
  // No usage text is passed, so an argument the toolkit leaves over gets just the line naming it,
  // and status 2.
  return station::ui::window::RunOstrel(argc, argv, services);
}
