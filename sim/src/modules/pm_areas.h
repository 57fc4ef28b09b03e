#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the partition manager's areas lie on the disk (device_choices.h, P.M.): read from the
// entries the host last wrote, kept in the drive folder.
namespace sim {

struct PmExtent {
  uint64_t first = 0;  // block of area sector 0
  uint64_t size = 0;   // sectors of the area
};

// The entries last written; empty when none were, or the file cannot be read.
std::vector<uint8_t> StoredPmEntries(const std::string& folder);

// The first of the `unit` blocks kept free at the end of a disk of `sectors` blocks.
uint64_t PmReservedStart(uint64_t sectors, uint32_t unit);

// Area `area` of a disk of `sectors` blocks whose entries are `entries`; none when no entry names
// it.
std::optional<PmExtent> PmAreaOf(const std::vector<uint8_t>& entries, uint64_t sectors,
                                 uint32_t unit, uint8_t area);

// The blocks below the lowest area (area 0 included) once a list is kept; the whole disk before.
uint64_t PmDataSectors(const std::vector<uint8_t>& entries, uint64_t sectors, uint32_t unit);

}  // namespace sim
