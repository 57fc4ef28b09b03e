#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/drive_config.h"

// The block in which the controller keeps its grown-defect lists (device_choices.h): the pages
// it answers there, built from the drive's [nand] grown_bad_blocks.
namespace sim {

// The block number the host names the grown-defect block by.
uint32_t GrownDefectBlock(const FlashGeometry& flash);

// The raw page `page` of the grown-defect block, as stored (inverted); nullopt when the page
// number lies outside a block.
std::optional<std::vector<uint8_t>> GrownDefectPage(const FlashGeometry& flash,
                                                    const NandConfig& nand, uint32_t page);

// Whether the drive's lists fit the block: every list in one page, two pages per chip enable.
bool GrownDefectListsFit(const FlashGeometry& flash, const NandConfig& nand, std::string* reason);

}  // namespace sim
