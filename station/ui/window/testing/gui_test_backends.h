#pragma once

// The backends a window test program registers before its tests: none, or the simulator's
// ("sim:" paths). The one main of the window tests calls it; which of the two definitions a
// program links decides.
void RegisterGuiTestBackends();
