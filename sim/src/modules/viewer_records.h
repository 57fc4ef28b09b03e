#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/drive_config.h"

namespace sim {
class NandArray;
}

// The record viewer's configuration records, which the execute firmware accepts by their form
// (device_choices.h, module NAND function 2).
namespace sim {

// Sub-code 0: the PINF-search organisation, or the table-dump organisation of this array.
bool IsViewerOrganisation(std::span<const uint8_t> record, const FlashGeometry& flash);
// Sub-code 6: the viewer's project record.
bool IsViewerProjectRecord(std::span<const uint8_t> record);

// Whether a function-5 read is the viewer's block-state read rather than a window read: a data-in
// at window address 0 of one of the block-state lengths.
bool IsBlockStateRead(uint16_t address, bool write, size_t length);
// The block states of one chip (`channel`, `chip_enable`), one byte a block into `out`:
// kBlockStateSystem for a block whose page 0 begins "LINF" or "PINF", kBlockStateBad for a
// factory bad block, kBlockStateGood for any other; kBlockStateNone past the chip's blocks.
void ReadBlockStates(NandArray& array, const std::vector<NandBlockAddress>& factory_bad,
                     uint32_t channel, uint32_t chip_enable, std::span<uint8_t> out);

}  // namespace sim
