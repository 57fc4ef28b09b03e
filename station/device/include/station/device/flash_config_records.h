#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The configuration records the station's readers send an execute or booted firmware before raw
// flash reads (NAND functions 6, 5 and 0): the project record, the SSD record and the flash
// organisation, all bytes as the firmware takes them. The record viewer and the information
// window build them here, the one place.
namespace station {

inline constexpr size_t kOrganisationRecordSize = 18;
inline constexpr size_t kSsdRecordSize = 32;
inline constexpr size_t kProjectRecordSize = 198;
inline constexpr size_t kProjectGroupsChannel0 = 4;
inline constexpr size_t kProjectGroupsChannel1 = 8;
inline constexpr size_t kIdGroupSize = 4;
// Byte 3 of the organisation counts 1024-block units in one byte.
inline constexpr uint32_t kOrganisationBlockLimit = 262144;

using OrganisationRecord = std::array<uint8_t, kOrganisationRecordSize>;
using SsdRecord = std::array<uint8_t, kSsdRecordSize>;
using ProjectRecord = std::array<uint8_t, kProjectRecordSize>;
using IdGroup = std::array<uint8_t, kIdGroupSize>;

// The maker code of an ID text's first two digits: "2C" 0x50, "98" and "45" 0x30, "AD" 0x20,
// "89" 0x10, others 0.
uint8_t MakerCodeOf(const std::string& id_text);

// The project record, with the chip-enable routing of positions 0 and 1.
ProjectRecord BuildProjectRecord(const IdGroup& channel0, const IdGroup& channel1);
// The SSD record of raw table reads, carrying the segment value.
SsdRecord BuildDumpSsdRecord(uint8_t segment);

// The part values the flash organisation is built from.
struct PartGeometry {
  uint32_t blocks_per_die = 0;
  uint32_t dies = 0;
  uint32_t page_size = 0;
  uint32_t spare_size = 0;
  uint32_t pages_per_block = 0;
  uint32_t planes = 0;
  uint32_t interface_value = 0;  // the cell type: 1 -> 0x08, 2 -> 0x10, other non-zero 0x18
  bool cache = false;            // 0x40
  bool copy_back = false;        // 0x20
  bool multi_plane = false;      // 0x04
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

// The flash organisation; false for a page size or pages-per-block the controller has no code
// for, and for a chip of kOrganisationBlockLimit blocks or more (its unit count would wrap).
bool BuildFlashOrganisation(const PartGeometry& part, OrganisationRecord* record);

}  // namespace station
