/*
 * Translates block numbers between the host's chip enables (units) and the array's, where several
 * units can share one chip enable by splitting its dies. The host side leaves a gap after each die
 * up to DieStride, while the array side packs the dies without gaps. ArrayBlockOf and UnitBlockOf
 * are inverses for valid blocks.
 */
#include "die_routing.h"

#include <bit>

namespace sim {

uint32_t DieStride(const FlashGeometry& flash) {
  return flash.dies > 1 ? std::bit_ceil(flash.blocks) : flash.blocks;
}

bool UnitsFit(const FlashGeometry& flash, uint32_t units) {
  return units >= 1 && flash.dies >= units && flash.dies % units == 0;
}

uint32_t DiesPerUnit(const FlashGeometry& flash, uint32_t units) {
  return UnitsFit(flash, units) ? flash.dies / units : 0;
}

uint32_t UnitBlocks(const FlashGeometry& flash, uint32_t units) {
  const uint32_t dies = DiesPerUnit(flash, units);
  if (dies == 0) return 0;
  return DieStride(flash) * (dies - 1) + flash.blocks;
}

std::optional<NandBlockAddress> ArrayBlockOf(const FlashGeometry& flash, uint32_t units,
                                             uint32_t channel, uint32_t unit, uint32_t block) {
  const uint32_t dies = DiesPerUnit(flash, units);
  const uint32_t stride = DieStride(flash);
  // The stride is a divisor below, so zero has to be refused first.
  if (dies == 0 || stride == 0 || channel >= flash.channels || unit / units >= flash.chip_enables) {
    return std::nullopt;
  }
  const uint32_t die_in_unit = block / stride;
  const uint32_t within = block % stride;
  // With 1000 blocks a die and a stride of 1024, numbers 1000 to 1023 name no block.
  if (die_in_unit >= dies || within >= flash.blocks) return std::nullopt;
  // With 4 dies of 1000 blocks and 2 units, block 1030 of unit 3 is block 6 of die 3, array block
  // 3006 of chip enable 1.
  const uint32_t die = unit % units * dies + die_in_unit;
  return NandBlockAddress{channel, unit / units, die * flash.blocks + within};
}

NandBlockAddress UnitBlockOf(const FlashGeometry& flash, uint32_t units,
                             const NandBlockAddress& array_block) {
  const uint32_t dies = DiesPerUnit(flash, units);
  if (dies == 0 || flash.blocks == 0) return array_block;
  const uint32_t die = array_block.block / flash.blocks;
  const uint32_t within = array_block.block % flash.blocks;
  return NandBlockAddress{array_block.channel, array_block.chip_enable * units + die / dies,
                          die % dies * DieStride(flash) + within};
}

}  // namespace sim
