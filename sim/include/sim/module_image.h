#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/api.h"

// The content of a firmware module image that the simulated controller recognises when it is
// downloaded through module EXEC. Real module firmware is code for the controller; ours is a small
// header that says what the module offers once started, then filler. Big-endian, like every table
// the controller reads:
//
//   offset  size  content
//        0     4  "SIMX"
//        4     1  layout version, 1
//        5     1  T, the number of module tags the started module offers (1..16)
//        6     2  the module's firmware version
//        8     4  the module's length in bytes, header and filler included
//       12     4  CRC-32 (IEEE 802.3) of the whole module, computed with these four bytes zero
//       16    4T  the tags, four characters each, in the order the inquiry lists them
//   16+4T    ...  filler up to the length
namespace sim {

namespace module_image {
inline constexpr char kMagic[4] = {'S', 'I', 'M', 'X'};
inline constexpr uint8_t kLayoutVersion = 1;
inline constexpr size_t kLayoutVersionOffset = 4;
inline constexpr size_t kTagCountOffset = 5;
inline constexpr size_t kVersionOffset = 6;
inline constexpr size_t kLengthOffset = 8;
inline constexpr size_t kCrcOffset = 12;
inline constexpr size_t kTagsOffset = 16;
inline constexpr size_t kTagSize = 4;
inline constexpr size_t kMaxTags = 16;
static_assert(kCrcOffset + 4 == kTagsOffset, "the tags follow the fixed header");
}  // namespace module_image

// What a recognised module image says about itself.
struct ModuleImageInfo {
  std::vector<std::string> tags;  // the module list of the started module
  uint16_t version = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  bool operator==(const ModuleImageInfo&) const = default;
};

// The controller's execute modules: the last image it accepted and the one it runs.
struct ExecuteModules {
  std::optional<ModuleImageInfo> downloaded;  // accepted by EXEC, waits for the TEPF switch
  std::optional<ModuleImageInfo> started;     // runs in the execute-firmware state
  // The LED values a started module's LEDC 0 set last (device_choices.h, "Module LEDC").
  std::optional<std::array<uint8_t, 3>> led;
  bool operator==(const ExecuteModules&) const = default;
};

// CRC-32 (IEEE 802.3, reflected, initial and final value 0xFFFFFFFF) of `bytes`.
SIM_API uint32_t ModuleImageCrc(std::span<const uint8_t> bytes);

// Builds a module image of `length` bytes offering `tags` (1 to 16 distinct tags of four
// printable characters, no blank or comma); the filler is a pattern that differs from module to
// module, so a copy from the wrong place of a file never passes as the module. False with a
// reason when the tags or the length do not make an image.
SIM_API bool MakeModuleImage(const std::vector<std::string>& tags, uint16_t version,
                             uint32_t length, std::vector<uint8_t>* image, std::string* reason);

// Recognises a downloaded image: the whole of `data` must be one module with a correct CRC.
// False with a reason otherwise.
SIM_API bool RecogniseModuleImage(std::span<const uint8_t> data, ModuleImageInfo* info,
                                  std::string* reason);

}  // namespace sim
