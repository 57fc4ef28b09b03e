/*
 * Recognises the record viewer's configuration records by their form and reports the state of each
 * block of a chip enable. An organisation record is accepted either as a fixed search pattern or
 * as a description that agrees with the drive's geometry. Block states come from the factory bad
 * list and from the first bytes of page 0, read through the NandArray.
 */
#include "viewer_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "die_routing.h"
#include "nand_array.h"
#include "nand_geometry.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr size_t kSectorSize = 512;
constexpr size_t kOrganisationSize = 18;
constexpr std::array<uint8_t, kOrganisationSize> kSearchOrganisation = {
    0x12, 0x01, 0x0C, 0x08, 0x40, 0x40, 0x00, 0x32, 0x01,
    0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x40, 0x00, 0x20};
// This byte may hold any value in the search organisation; the comparison leaves it out.
constexpr size_t kMakerByte = 10;
constexpr size_t kProjectSize = 198;
constexpr uint8_t kProjectType = 4;
constexpr uint8_t kProjectMark = 18;

// Each word is the page count with its two bytes swapped, because the record is read
// little-endian: 384 is 0x0180, stored as 01 80 and read as 0x8001.
constexpr std::pair<uint16_t, uint32_t> kPagesPerBlockWords[] = {
    {0x2000, 32},  {0x4000, 64},  {0x8000, 128}, {0xC000, 192}, {0x0001, 256},
    {0x8001, 384}, {0x0002, 512}, {0x0003, 768}, {0x0004, 1024}};

uint32_t PagesOfWord(uint16_t word) {
  for (const auto& [known, pages] : kPagesPerBlockWords) {
    if (known == word) return pages;
  }
  // Zero stands for an unknown word and so matches no real number of pages per block.
  return 0;
}

// Blocks of a chip enable as the viewer counts them from the part's blocks of a die.
uint32_t ChipBlocks(const FlashGeometry& flash) {
  const uint32_t b = flash.blocks;
  if ((b & (b - 1)) == 0) return b * flash.dies;
  // For a die size that is no power of two, p becomes the next power above it and l the first
  // power of two above half the gap. With 3000 blocks p is 4096, half the gap is 548 and l is
  // 1024, so one die gives 3072 and two give 7168. An l below 1024 is dropped: 4000 blocks count
  // as 4096.
  uint32_t power = 1;
  while (power <= b / 2) power *= 2;
  const uint32_t p = 2 * power;
  uint32_t l = 1;
  while (l <= (p - b) / 2) l *= 2;
  if (l < 1024) l = 0;
  return p * flash.dies - l;
}

}  // namespace

bool IsViewerOrganisation(std::span<const uint8_t> r, const FlashGeometry& flash) {
  if (r.size() != kOrganisationSize) return false;
  bool search = true;
  for (size_t i = 0; i < kOrganisationSize; ++i) {
    if (i != kMakerByte && r[i] != kSearchOrganisation[i]) search = false;
  }
  if (search) return true;
  const uint32_t pages = PagesOfWord(platform::GetLe16(&r[14]));
  // Page size is in units of 256 bytes, and the spare size is split, high byte at 12 and low byte
  // at 6: 640 is 0x02 and 0x80. Only the low 16 bits of the block count fit the record, so 65536
  // blocks appear as 0.
  return r[0] == kOrganisationSize && r[1] == 1 && uint32_t{r[5]} * 256 == flash.page_size &&
         (uint32_t{r[12]} << 8 | r[6]) == flash.spare_size && (r[8] == 1 || r[8] == flash.planes) &&
         (r[11] & 0x0F) == flash.channels && (r[11] >> 4) == flash.chip_enables &&
         pages == flash.pages_per_block &&
         platform::GetBe16(&r[16]) == (ChipBlocks(flash) & 0xFFFF);
}

bool IsViewerProjectRecord(std::span<const uint8_t> r) {
  // The size test comes first, so a short record is never indexed.
  return r.size() == kProjectSize && r[0] == kProjectType && r[1] == kProjectMark;
}

bool IsBlockStateRead(uint16_t address, bool write, size_t length) {
  return !write && address == 0 &&
         std::find(std::begin(choice::kNandBlockStateLengths),
                   std::end(choice::kNandBlockStateLengths),
                   length) != std::end(choice::kNandBlockStateLengths);
}

void ReadBlockStates(NandArray& array, const std::vector<NandBlockAddress>& factory_bad,
                     uint32_t channel, uint32_t chip_enable, std::span<uint8_t> out) {
  const FlashGeometry& flash = array.flash();
  std::fill(out.begin(), out.end(), choice::kBlockStateNone);
  if (channel >= flash.channels || chip_enable >= flash.chip_enables) return;
  // One byte a block number of the chip enable: the numbers between its dies name no block.
  const uint64_t numbers = std::min<uint64_t>(UnitBlocks(flash, 1), out.size());
  std::vector<uint8_t> head(kSectorSize);
  for (uint32_t n = 0; n < numbers; ++n) {
    const std::optional<NandBlockAddress> at = ArrayBlockOf(flash, 1, channel, chip_enable, n);
    // A gap between dies keeps the kBlockStateNone written by the fill above.
    if (!at) continue;
    const NandBlockAddress& block = *at;
    // Must come before the read: the array answers a factory bad block with success and 0xFF
    // bytes, which would pass for a good block.
    if (std::find(factory_bad.begin(), factory_bad.end(), block) != factory_bad.end()) {
      out[n] = choice::kBlockStateBad;
      continue;
    }
    std::vector<uint32_t> failed;
    const bool read =
        array.Read(NandPageAddress{block, 0}, 0, false, head, &failed) == NandOutcome::kDone;
    // The buffer is shared by all rounds, but Read fills it with 0xFF first, so no tag is left
    // over from the previous block. A page that cannot be read corrected counts as good.
    const bool system = read && (std::equal(head.begin(), head.begin() + 4, "LINF") ||
                                 std::equal(head.begin(), head.begin() + 4, "PINF"));
    out[n] = system ? choice::kBlockStateSystem : choice::kBlockStateGood;
  }
}

}  // namespace sim
