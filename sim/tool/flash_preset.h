#pragma once

#include <string>
#include <string_view>

#include "sim/drive_config.h"

// Drives whose flash is a part of the station's part database (FlashDatabase.ini): the chips
// answer the part's ID bytes and the array has its geometry, so the station identifies the drive
// as that part.
namespace simdrive {

// The station data folder the tool was built with (the repository's station/data): the part
// database of the presets, and what "simdrive station create" copies into each station folder.
std::string DefaultStationData();

// Gives `config` the flash of `choice`, read from the part database `database`:
// - a part: its name ("TH128M2D", letter case ignored) or an ID text whose longest database
//   prefix names it ("98DE9892", "98DE98927656"). The chips answer the part's "FlashID" bytes,
//   the controller's identification bytes are the first four of them, and dies, planes, blocks
//   of a die, pages, page and spare size and the flash interface are the part's;
// - "none": a drive without flash (its map lists no chip; identification bytes 0);
// - "<part>+<part>": two parts on one drive: the first part's flash, but the chips of the last
//   chip enable answer the second part's ID (at least two chip enables).
// Channels and chip enables stay as they are. False with a message naming the cause.
bool ApplyFlashChoice(const std::string& database, std::string_view choice,
                      sim::DriveConfig* config, std::string* error);

// The simulator's small part: one chip enable of 128 blocks of 64 pages of 8192 + 1024 bytes,
// two planes (the flash zeproduce states), so a whole production run takes moments. It is kept
// apart from the station data, as a database of one part (the file the tool was built with).
inline constexpr const char* kSimulatedPart = "SIMH64M2";
std::string SimulatedPartFile();

// Appends every part of `parts` whose section `database` lacks to the end of `database`; the
// parts it holds already stay as they are. False with the cause.
bool AddPartsToDatabase(const std::string& parts, const std::string& database, std::string* error);

}  // namespace simdrive
