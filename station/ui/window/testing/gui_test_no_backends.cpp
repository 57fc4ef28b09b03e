#include "gui_test_backends.h"

// The operating system's backends only: nothing to register.
void RegisterGuiTestBackends() {}
