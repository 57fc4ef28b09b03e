/*
 * Builds the pages of the block that lists each chip enable's grown bad blocks, straight from the
 * drive's configuration. GrownDefectPage makes one page on request, and GrownDefectListsFit checks
 * beforehand that the lists have room. Both take their limit from MostPerList, so the check and
 * the page agree on what fits.
 */
#include "grown_defect_block.h"

#include <algorithm>
#include <string>

#include "nand_geometry.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

std::vector<uint32_t> ListOf(const NandConfig& nand, uint32_t chip_enable) {
  std::vector<uint32_t> blocks;
  for (const NandBlockAddress& b : nand.grown_bad_blocks) {
    if (b.chip_enable == chip_enable) blocks.push_back(b.block);
  }
  return blocks;
}

size_t MostPerList(const FlashGeometry& flash) {
  // The sizes are unsigned, so a page smaller than the list's header would wrap to a huge count
  // without this case.
  return flash.page_size < choice::kGrownListNumbers
             ? 0
             : (flash.page_size - choice::kGrownListNumbers) / 2;
}

}  // namespace

uint32_t GrownDefectBlock(const FlashGeometry& flash) {
  // One past the last block number of a die, so it never names one of its own blocks.
  return flash.blocks;
}

std::optional<std::vector<uint8_t>> GrownDefectPage(const FlashGeometry& flash,
                                                    const NandConfig& nand, uint32_t page) {
  if (page >= flash.pages_per_block || flash.chip_enables == 0) return std::nullopt;
  // Built plain, then stored inverted as the controller keeps it: an erased byte reads 0x00.
  std::vector<uint8_t> plain(RawPageSize(flash), 0x00);
  // The chip enables take turns page by page: with 4 of them, page 6 is step 1 of chip enable 2.
  const uint32_t chip_enable = page % flash.chip_enables;
  const uint32_t step = page / flash.chip_enables;
  const std::vector<uint32_t> list = ListOf(nand, chip_enable);
  // A chip enable without grown bad blocks, or a later step, leaves the page plain zero, which the
  // inversion turns into an erased 0xFF page.
  if (!list.empty() && step < choice::kGrownListPages) {
    plain[0] = choice::kGrownListMark;
    // The earlier pages of a list carry just the mark; the count and the numbers go on its last
    // page.
    if (step == choice::kGrownListPages - 1) {
      // The cap keeps the writes inside the page even when GrownDefectListsFit was not asked.
      const size_t count = std::min(list.size(), MostPerList(flash));
      platform::PutBe16(&plain[choice::kGrownListCount], static_cast<uint16_t>(count));
      for (size_t n = 0; n < count; ++n) {
        platform::PutBe16(&plain[choice::kGrownListNumbers + 2 * n],
                          static_cast<uint16_t>(list[n]));
      }
    }
  }
  for (uint8_t& b : plain) b = static_cast<uint8_t>(~b);
  return plain;
}

bool GrownDefectListsFit(const FlashGeometry& flash, const NandConfig& nand, std::string* reason) {
  if (nand.grown_bad_blocks.empty()) return true;
  if (uint64_t{flash.chip_enables} * choice::kGrownListPages > flash.pages_per_block) {
    if (reason) *reason = "the grown-defect lists need more pages than a block has";
    return false;
  }
  for (uint32_t e = 0; e < flash.chip_enables; ++e) {
    if (ListOf(nand, e).size() > MostPerList(flash)) {
      if (reason) {
        *reason =
            "the grown-defect list of chip enable " + std::to_string(e) + " does not fit one page";
      }
      return false;
    }
  }
  return true;
}

}  // namespace sim
