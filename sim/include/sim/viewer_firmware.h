#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/api.h"

// The execute-firmware files of the production-record viewer for simulated drives: one image per
// controller model, in the sub-folder of the viewer's folder where the viewer looks for that
// model's file. Each image holds one section with a "NAND" module that offers INQU, NAND, EXEC
// and TEPF once started.
namespace sim {

struct ViewerFirmwareFile {
  const char* model;  // the inquiry's model text of the drives that take the file
  const char* path;   // relative to the viewer's folder
};

inline constexpr std::array<ViewerFirmwareFile, 7> kViewerFirmwareFiles = {{
    {"ZE210D", "binary/ze210/FIRSTEXECUTE/ZE210v110PreformatExecute_2P.bin"},
    {"ZE210", "binary/ze210EWK/FIRSTEXECUTE/ZE210ePreformatExecute.bin"},
    {"ZE260", "bin/bin2/ZE260/viewer260.bin"},
    {"ZE230", "bin/bin2/ZE230/viewer230.bin"},
    {"ZE260EN", "bin/bin2/ZE260EN/viewer260EN.bin"},
    {"ZE270", "bin/bin2/ZE270/viewer270.bin"},
    {"ZE170", "bin/bin2/ZE170/viewer170.bin"},
}};

// The module length: the smallest of the models' download areas, so no model's download cuts it
// and the models with larger areas send it zero-padded.
inline constexpr uint32_t kViewerModuleSize = 0x3000;
inline constexpr uint16_t kViewerModuleVersion = 7;

// Writes the image of one entry of kViewerFirmwareFiles under `folder`, making its sub-folders.
// False with a reason when a folder or the file cannot be written.
SIM_API bool WriteViewerFirmwareFile(const std::string& folder, const ViewerFirmwareFile& file,
                                     std::string* reason);

// Writes every file of kViewerFirmwareFiles under `folder`.
SIM_API bool WriteViewerFirmwareFiles(const std::string& folder, std::string* reason);

}  // namespace sim
