#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "gui_test_backends.h"
#include "platform/testing/isolated_shared_folder.h"

namespace {

// The application object the window tests run in; the windows are the tests' own.
class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

// The main of the window test programs: the toolkit is started once, before the first test, on
// the display CTest gave the program; each program runs with machine-wide semaphores of its own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::testing::IsolatedSharedFolder shared_folder;
  RegisterGuiTestBackends();
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
    std::fprintf(stderr, "the window toolkit did not start: no display (run under xvfb-run -a)\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
