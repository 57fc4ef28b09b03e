#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/api.h"

// The test firmware files of the group page and overlap tests, as the simulated controller runs
// them: raw module images (sim/module_image.h) that offer INQU, MPSV, EXEC and TEPF once started.
namespace sim {

struct TestFirmwareFile {
  const char* name;
  uint16_t version;
};

// One file for each controller model whose station tests its flash this way.
inline constexpr std::array<TestFirmwareFile, 3> kTestFirmwareFiles = {{
    {"MPSV270.BIN", 0x0270},
    {"MPSV260EN.BIN", 0x026E},
    {"MPSV170.BIN", 0x0170},
}};
inline constexpr uint32_t kTestFirmwareSize = 4096;

// Writes every file of kTestFirmwareFiles into `folder` (made when missing). False with a reason
// when a file cannot be written.
SIM_API bool WriteTestFirmwareFiles(const std::string& folder, std::string* reason);

}  // namespace sim
