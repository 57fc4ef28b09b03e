#pragma once

#include <span>
#include <string>
#include <vector>

#include "sim/station.h"

namespace simdrive {

inline constexpr const char* kStationUsage =
    "  simdrive station create <folder> [--hubs N] [--ports N] [--drives N] [--model MODEL] "
    "[--usb3]\n"
    "          [--state boot|execute|sorting|booted] [--flash CHOICE,CHOICE...] [--data DIR|none]\n"
    "      N drives (default 16) on N hubs (default 4) of N ports (default 4) each; MODEL as in\n"
    "      simdrive create (default ZE270, whose execute firmware the station gets). Drive d\n"
    "      gets flash choice (d - 1) modulo their count: a part of DIR/FlashDatabase.ini by name\n"
    "      or ID, none (no flash) or PART+PART (two parts). Without --flash every drive carries\n"
    "      the simulator's small part SIMH64M2, which is added to the station's part database,\n"
    "      and the station's setting file sorts by blocks: a station the station programs\n"
    "      produce as it stands. The station data folder DIR (default: the one the tool was\n"
    "      built with) is copied into the station folder, and the test firmware files (simfw\n"
    "      mpsv) are written into its bin/bin2/FIRSTEXECUTE/\n"
    "  simdrive station show <folder>\n"
    "  simdrive station plug|unplug <folder> <hub> <port>   (hub: name, controller or number)\n";

// The arguments of "simdrive station create" after the word "create". False with a message for
// an unknown option, a missing or bad value, or counts that make no station. `simulated_part`
// (when given) tells whether the drives carry the simulator's small part (no --flash).
bool ParseStationLayout(std::span<const std::string> args, std::string* folder,
                        sim::StationLayout* layout, std::string* error,
                        bool* simulated_part = nullptr);

// What a station whose drives carry the simulator's small part needs of its files: the part in
// its part database and a setting file that sorts by blocks. False with the cause.
bool AddSimulatedPart(const std::string& folder, std::string* error);

// "simdrive station show": controllers, hubs and drives as a tree of ports.
std::string DescribeStation(const std::string& folder, const sim::Station& station);

// Runs "simdrive station ..." (the arguments after "station"); the process's exit code.
int RunStationCommand(const std::vector<std::string>& args);

}  // namespace simdrive
