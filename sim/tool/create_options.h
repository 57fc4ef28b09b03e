#pragma once

#include <span>
#include <string>

#include "sim/drive_config.h"

namespace simdrive {

// The arguments of "simdrive create" after the word "create": the folder and options. False with
// a message for an unknown option, a missing or bad value.
bool ParseCreateOptions(std::span<const std::string> args, std::string* folder,
                        sim::DriveConfig* config, std::string* error);

// The model texts of the controller family the station knows; a drive answers its inquiry with
// one of them.
inline constexpr const char* kKnownModels[] = {"ZE110",   "ZE120",   "ZE130",  "ZE150", "ZE170",
                                               "ZE210",   "ZE210D",  "ZE210E", "ZE230", "ZE260",
                                               "ZE260EN", "ZE260PL", "ZE270"};

// False with a message listing the known models when `model` is none of them.
bool CheckModel(const std::string& model, std::string* error);

inline constexpr const char* kCreateUsage =
    "simdrive create <folder> [--model MODEL] [--vendor TEXT] [--id B0,B1,B2,B3]\n"
    "                    MODEL: ZE110 ZE120 ZE130 ZE150 ZE170 ZE210 ZE210D ZE210E ZE230\n"
    "                    ZE260 ZE260EN ZE260PL ZE270 (default ZE260)\n"
    "                [--state boot|execute|sorting|booted] [--firmware-on-flash]\n"
    "                [--extra-modules TAG,TAG...] [--trailing TEXT] [--trace]\n"
    "                [--lba-sectors N]   logical blocks the booted drive presents\n"
    "                [--flash PART|none|PART+PART] [--data DIR]\n"
    "                    the flash of a part of DIR/FlashDatabase.ini (by name or ID; DIR\n"
    "                    defaults to the station data the tool was built with), no flash, or\n"
    "                    two parts (the second on the last chip enable); without it one\n"
    "                    chip enable of 128 blocks of 64 pages of 8192 + 1024 bytes, two\n"
    "                    planes: the flash zeproduce states, so the drive can be produced\n"
    "                [--channels 1..4] [--chip-enables 1..4 a channel]\n"
    "                [--host-disk full|read-only|io-error[,after:K]]\n"
    "                    fails the host's disk under the drive's own files after K of the\n"
    "                    operations the fault touches (simdrive host-disk changes it later)\n"
    "                [--fault TARGET=EFFECT[,skip:K][,count:N]]...\n"
    "                    the matching commands pass K times, then meet EFFECT N times (0:\n"
    "                    always). TARGET: TAG[:FN] (a vendor command), * (every command),\n"
    "                    op:OP (operation code), lba:A-B, read:A-B, write:A-B (READ(10) and\n"
    "                    WRITE(10) touching blocks A to B), file[:NAME] (a file operation on\n"
    "                    the volume: open list mkdir copy stat attr read free). EFFECT:\n"
    "                    error:CODE, noanswer, corrupt:BYTE (byte BYTE of what it reads back\n"
    "                    arrives inverted), sense:K/A/Q (CHECK CONDITION, hex, e.g.\n"
    "                    sense:03/11/00), removed (the drive leaves its port), busy (the\n"
    "                    flash never gets ready)\n";

}  // namespace simdrive
