/*
 * Hands registration to the simulator, for test programs that link this definition.
 */
#include "gui_test_backends.h"

#include "sim/platform_backends.h"

void RegisterGuiTestBackends() {
  sim::RegisterPlatformBackends();
}
