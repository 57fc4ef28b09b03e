#pragma once

#include <cstdint>

// The step texts a port shows while it runs, for the window's status cell and the command-line
// run's step lines alike.
namespace station::texts {

// The step a plain step code shows ("Pre-Format" for the preformat message, "Format" for the
// format status, ...); null for a code that is no plain step.
const char* StepText(uint32_t code);

// The steps whose codes carry more than their text: the device library's end of its run, and the
// page-group test, whose tick starts afresh.
inline constexpr const char* kPreformatFinishText = "Preformat Finish";
inline constexpr const char* kPlmTestText = "PLM Test";

}  // namespace station::texts
