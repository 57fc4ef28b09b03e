#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/answer.h"

// refusals.log of a drive folder: one line per command the drive refused, "<command>\t<why>",
// so that a test can tell every command the drive did not really answer.
namespace sim {

inline constexpr std::string_view kRefusalLogName = "refusals.log";

// The command a block names: "NAND/10" for a vendor block (tag / function code), "op 0x28" for
// any other operation code.
std::string RefusalKey(std::span<const uint8_t> cdb);

// True for the answers that refuse a command (device_choices.h): ILLEGAL REQUEST of any kind,
// and a program the flash's rules refuse.
bool IsRefusal(const Answer& answer);

// Appends one refusal; false with a reason when the log cannot be written.
bool AppendRefusal(const std::string& folder, std::span<const uint8_t> cdb, std::string_view why,
                   std::string* reason);

}  // namespace sim
