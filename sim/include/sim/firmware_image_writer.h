#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/api.h"

// Execute-firmware image files for simulated drives, in the layout the device library reads:
// a 40-byte header, the section records back to back, the module entries with their tag lists,
// one 256-byte block per section, then the module images and chunks, each starting on a 512-byte
// unit. Multi-byte fields are little-endian. The module images are synthetic (sim/module_image.h):
// the simulated controller recognises them when they are downloaded.
namespace sim {

// One module entry: the tags the device library looks the module up by, and its image.
struct FirmwareImageModule {
  std::vector<std::string> tags;
  std::vector<uint8_t> image;  // at most 65535 bytes
  bool operator==(const FirmwareImageModule&) const = default;
};

struct FirmwareImageSection {
  uint16_t mask = 0;
  std::vector<FirmwareImageModule> modules;
  std::vector<std::vector<uint8_t>> chunks;  // firmware code pieces, at most 65535 bytes each
  bool operator==(const FirmwareImageSection&) const = default;
};

struct FirmwareImageLayout {
  std::vector<FirmwareImageSection> sections;
  bool operator==(const FirmwareImageLayout&) const = default;
};

// Where the writer puts things, for tests that alter a written file on purpose.
namespace firmware_image_layout {
inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kHeaderEntryOffsetField = 34;
inline constexpr size_t kSectionCountField = 39;
inline constexpr size_t kSectionHeadSize = 32;
inline constexpr size_t kSectionBlockOffsetField = 10;
inline constexpr size_t kSectionMaskField = 16;
inline constexpr size_t kSectionEntryCountField = 31;
inline constexpr size_t kEntryHeadSize = 14;
inline constexpr size_t kEntryStartField = 4;
inline constexpr size_t kEntryLengthField = 6;
inline constexpr size_t kEntryTagCountField = 13;
inline constexpr size_t kBlockSize = 256;
inline constexpr size_t kUnitSize = 512;
// A section record of E entries and C chunks.
constexpr size_t SectionRecordSize(size_t entries, size_t chunks) {
  return kSectionHeadSize + 2 * entries + 8 + 4 * chunks + 2;
}
}  // namespace firmware_image_layout

// The module list of a synthetic module that serves `served`: INQU first, then the served tags,
// then EXEC and TEPF, so that the started module can take another download and switch again.
SIM_API std::vector<std::string> OfferedTagsFor(const std::vector<std::string>& served);

// A section whose modules each serve one group of tags, with synthetic images of `module_size`
// bytes offering OfferedTagsFor(group), and chunks of the given lengths filled with a pattern.
SIM_API bool MakeSyntheticSection(uint16_t mask,
                                  const std::vector<std::vector<std::string>>& groups,
                                  uint16_t version, uint32_t module_size,
                                  const std::vector<uint16_t>& chunk_lengths,
                                  FirmwareImageSection* section, std::string* reason);

// Lays the file out; false with a reason when a count, an offset or a length does not fit its
// field (more than 255 sections, entries, chunks or tags; records beyond the first 64 KiB; data
// beyond unit 65535).
SIM_API bool BuildFirmwareImage(const FirmwareImageLayout& layout, std::vector<uint8_t>* file,
                                std::string* reason);
SIM_API bool WriteFirmwareImage(const std::string& path, const FirmwareImageLayout& layout,
                                std::string* reason);

// Reads any file of the format back into a layout (what `simfw show` prints); every count and
// offset is checked against the file. False with a reason for a file that does not hold together.
SIM_API bool ReadFirmwareImage(std::span<const uint8_t> file, FirmwareImageLayout* layout,
                               std::string* reason);

// The image a station's production run downloads: one section of mask 0x40 with the sorting
// firmware (serving SORT, NAND) and then the execute firmware (serving NAND, NFTL and LEDC), each
// a module of kProductionModuleSize bytes. The "NAND" chunk the run's LED step downloads is the
// execute firmware's (the last module naming a tag is the one taken for it).
inline constexpr uint16_t kProductionSectionMask = 0x40;
inline constexpr uint32_t kProductionModuleSize = 6000;
SIM_API bool WriteProductionImage(const std::string& path, std::string* reason);

}  // namespace sim
