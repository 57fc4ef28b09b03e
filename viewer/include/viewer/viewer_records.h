#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "station/device/flash_config_records.h"

// The configuration records the record reader sends the execute firmware (NAND function 2) and
// the sizes it downloads; all bytes as the firmware takes them.
namespace viewer {

// The records are the station's own, shared with the information window.
using station::BuildDumpSsdRecord;
using station::BuildProjectRecord;
using station::IdGroup;
using station::kIdGroupSize;
using station::kOrganisationRecordSize;
using station::kProjectGroupsChannel0;
using station::kProjectGroupsChannel1;
using station::kProjectRecordSize;
using station::kSsdRecordSize;
using station::MakerCodeOf;
using station::OrganisationRecord;
using station::PartGeometry;
using station::ProjectRecord;
using station::SsdRecord;
using station::TotalBlocks;
inline bool BuildDumpOrganisation(const PartGeometry& part, OrganisationRecord* record) {
  return station::BuildFlashOrganisation(part, record);
}

// The flash organisation the PINF search sends, fixed but for the maker code.
OrganisationRecord BuildSearchOrganisation(uint8_t maker_code);
// The SSD record of the PINF search: code 103 has its own timings.
SsdRecord BuildSearchSsdRecord(int controller_code);
// Bytes of the "NAND" module the execute firmware download sends: zero-padded or cut to the
// model's size; 0 for the codes that download the module as it is.
uint32_t ExecDownloadSize(int controller_code);

}  // namespace viewer
