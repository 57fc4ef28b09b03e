#pragma once

#include <span>
#include <string>
#include <vector>

#include "sim/station.h"

namespace simdrive {

inline constexpr const char* kStationUsage =
    "  simdrive station create <folder> [--hubs N] [--ports N] [--drives N] [--model TEXT] "
    "[--usb3]\n"
    "          [--state boot|execute|sorting|booted] [--flash CHOICE,CHOICE...] [--data DIR|none]\n"
    "      drive d gets flash choice (d - 1) modulo their count: a part of DIR/FlashDatabase.ini\n"
    "      by name or ID, none (no flash) or PART+PART (two parts); the station data folder DIR\n"
    "      (default: the one the tool was built with) is copied into the station folder, and\n"
    "      the test firmware files (simfw mpsv) are written into its bin/bin2/FIRSTEXECUTE/\n"
    "  simdrive station show <folder>\n"
    "  simdrive station plug|unplug <folder> <hub> <port>   (hub: name, controller or number)\n";

// The arguments of "simdrive station create" after the word "create". False with a message for
// an unknown option or a missing or bad value.
bool ParseStationLayout(std::span<const std::string> args, std::string* folder,
                        sim::StationLayout* layout, std::string* error);

// "simdrive station show": controllers, hubs and drives as a tree of ports.
std::string DescribeStation(const std::string& folder, const sim::Station& station);

// Runs "simdrive station ..." (the arguments after "station"); the process's exit code.
int RunStationCommand(const std::vector<std::string>& args);

}  // namespace simdrive
