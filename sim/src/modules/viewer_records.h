#pragma once

#include <cstdint>
#include <span>

#include "sim/drive_config.h"

// The record viewer's configuration records, which the execute firmware accepts by their form
// (device_choices.h, module NAND function 2).
namespace sim {

// Sub-code 0: the PINF-search organisation, or the table-dump organisation of this array.
bool IsViewerOrganisation(std::span<const uint8_t> record, const FlashGeometry& flash);
// Sub-code 6: the viewer's project record.
bool IsViewerProjectRecord(std::span<const uint8_t> record);

}  // namespace sim
