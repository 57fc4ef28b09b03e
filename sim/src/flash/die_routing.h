#pragma once

#include <cstdint>
#include <optional>

#include "sim/api.h"
#include "sim/drive_config.h"
#include "sim/nand_config.h"

// How the controller numbers the blocks of a chip enable, and which dies a chip enable of the
// host's numbering stands for under die interleave (device_choices.h, "Addressing").
namespace sim {

// The blocks from the first block of one die to the first of the next: the die's blocks rounded
// up to a power of two when the chip enable has several dies, else the die's blocks.
SIM_API uint32_t DieStride(const FlashGeometry& flash);

// Whether `units` host chip enables can share each chip enable of the array: at least one, and
// each gets the same whole number of its dies.
SIM_API bool UnitsFit(const FlashGeometry& flash, uint32_t units);

// The dies of one host chip enable when `units` of them share a chip enable (UnitsFit).
SIM_API uint32_t DiesPerUnit(const FlashGeometry& flash, uint32_t units);

// The block numbers of one host chip enable: its dies one stride apart, the last one's blocks.
SIM_API uint32_t UnitBlocks(const FlashGeometry& flash, uint32_t units);

// The array block (chip enable of the array, die x blocks of a die + block within the die) that
// block `block` of host chip enable `unit` on `channel` is; nullopt when the chip enable is not
// there or the number lies past a die's blocks or past the unit's dies.
SIM_API std::optional<NandBlockAddress> ArrayBlockOf(const FlashGeometry& flash, uint32_t units,
                                                     uint32_t channel, uint32_t unit,
                                                     uint32_t block);

// The host chip enable (in `chip_enable`) and its block number (in `block`) of an array block.
SIM_API NandBlockAddress UnitBlockOf(const FlashGeometry& flash, uint32_t units,
                                     const NandBlockAddress& array_block);

}  // namespace sim
