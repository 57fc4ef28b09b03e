#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The configuration records the record reader sends the execute firmware (NAND function 2) and
// the sizes it downloads; all bytes as the firmware takes them.
namespace viewer {

inline constexpr size_t kOrganisationRecordSize = 18;
inline constexpr size_t kSsdRecordSize = 32;
inline constexpr size_t kProjectRecordSize = 198;
inline constexpr size_t kProjectGroupsChannel0 = 4;
inline constexpr size_t kProjectGroupsChannel1 = 8;
inline constexpr size_t kIdGroupSize = 4;

using OrganisationRecord = std::array<uint8_t, kOrganisationRecordSize>;
using SsdRecord = std::array<uint8_t, kSsdRecordSize>;
using ProjectRecord = std::array<uint8_t, kProjectRecordSize>;
using IdGroup = std::array<uint8_t, kIdGroupSize>;

// The maker code of an ID text's first two digits: "2C" 0x50, "98" and "45" 0x30, "AD" 0x20,
// "89" 0x10, others 0.
uint8_t MakerCodeOf(const std::string& id_text);

// The flash organisation the PINF search sends, fixed but for the maker code.
OrganisationRecord BuildSearchOrganisation(uint8_t maker_code);
// The SSD record of the PINF search: code 103 has its own timings.
SsdRecord BuildSearchSsdRecord(int controller_code);
// The project record, with the ID groups of channels 0 and 1 (zeros before the first read-ID).
ProjectRecord BuildProjectRecord(const IdGroup& channel0, const IdGroup& channel1);
// The SSD record of the table dump, carrying the segment value.
SsdRecord BuildDumpSsdRecord(uint8_t segment);

// The part values the dump's flash organisation is built from.
struct PartGeometry {
  uint32_t blocks_per_die = 0;
  uint32_t dies = 0;
  uint32_t page_size = 0;
  uint32_t spare_size = 0;
  uint32_t pages_per_block = 0;
  uint32_t planes = 0;
  uint32_t interface_value = 0;
  bool cache = false;        // 0x40
  bool copy_back = false;    // 0x20
  bool multi_plane = false;  // 0x04
  uint32_t column_cycles = 0;
  uint32_t row_cycles = 0;
  uint8_t maker_code = 0;
  uint32_t chip_enables = 0;
  uint32_t channels = 0;
};

// Blocks of a chip over all its dies: dies x blocks when the block count is a power of two, else
// dies x P - L (P twice the largest power of two not above the blocks, L the largest power of
// two not above P - blocks, counted only from 1024 on).
uint32_t TotalBlocks(uint32_t blocks_per_die, uint32_t dies);

// The dump's flash organisation; false for a page size or pages-per-block the controller has no
// code for.
bool BuildDumpOrganisation(const PartGeometry& part, OrganisationRecord* record);

// Bytes of the "NAND" module the execute firmware download sends: zero-padded or cut to the
// model's size; 0 for the codes that download the module as it is.
uint32_t ExecDownloadSize(int controller_code);

}  // namespace viewer
