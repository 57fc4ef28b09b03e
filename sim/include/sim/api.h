#pragma once

// Marks what the simulator library exports; everything else in it is hidden.
#define SIM_API __attribute__((visibility("default")))
