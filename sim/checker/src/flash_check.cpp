/*
 * Maps the block numbers the tables use to blocks of the flash and back, wraps page reads, and
 * sets the order in which a whole check runs. Each read goes through Read, which latches a storage
 * fault in fault_; Run and Capacity look at that flag after each reading stage, since a plain
 * false can also mean a page the ECC could not correct. The free functions build one Checker per
 * call, so its state serves a single pass.
 */
#include "sim/checker/flash_check.h"

#include <algorithm>

#include "checker.h"

namespace sim::check {

namespace {

// A bank's dies lie one power of two of a die's blocks apart.
uint32_t DieStride(const FlashShape& shape) {
  // 1000 blocks a die give a stride of 1024; 1024 blocks give 1024 too, leaving no gap.
  uint32_t stride = 1;
  while (stride < shape.die_blocks) stride *= 2;
  return stride;
}

}  // namespace

// With 2 channels, 2 units, 2 dies of 1000 blocks and 2048 block numbers a bank, ce 3 and block
// 1030 are bank 1, channel 1, chip enable 0, die 1, block 6 within it: (1 * 2 + 1) * 1000 + 6 =
// 3006. Number 1010 falls in the gap 1000..1023 and gives none.
std::optional<BlockRef> Checker::ArrayBlock(uint32_t ce, uint32_t block) const {
  const uint32_t bank = ce / shape_.channels;
  BlockRef at{ce % shape_.channels, bank / Units(), block};
  if (block >= shape_.blocks || at.chip_enable >= shape_.chip_enables) return std::nullopt;
  if (shape_.die_blocks == 0) return at;
  const uint32_t stride = DieStride(shape_);
  const uint32_t die = block / stride;
  const uint32_t within = block % stride;
  if (die >= shape_.dies || within >= shape_.die_blocks) return std::nullopt;
  at.block = (bank % Units() * shape_.dies + die) * shape_.die_blocks + within;
  return at;
}

// The inverse of ArrayBlock, so both must use the same stride: 3006 is die 3 of the chip enable,
// hence bank 1, die 1, number 1024 + 6 = 1030, ce 1 * 2 + 1 = 3.
std::pair<uint32_t, uint32_t> Checker::TableBlock(const BlockRef& block) const {
  uint32_t bank = block.chip_enable * Units();
  uint32_t number = block.block;
  if (shape_.die_blocks != 0 && shape_.dies != 0) {
    const uint32_t die = block.block / shape_.die_blocks;
    bank += die / shape_.dies;
    number = die % shape_.dies * DieStride(shape_) + block.block % shape_.die_blocks;
  }
  return {bank * shape_.channels + block.channel, number};
}

bool Checker::Read(const BlockRef& block, uint32_t page, uint32_t offset, std::span<uint8_t> out,
                   const char* table) {
  switch (reader_.Read(block, page, offset, out)) {
    case PageReadResult::kDone:
      return true;
    case PageReadResult::kUncorrectable:
      return false;
    case PageReadResult::kFault:
      // Only the first fault becomes a finding; later ones would repeat it for each page tried.
      if (!fault_) Add(table, block, page, offset, "the flash cannot be read: " + reader_.fault());
      fault_ = true;
      return false;
  }
  return false;
}

std::optional<bool> Checker::Erased(const BlockRef& block, uint32_t page) {
  std::vector<uint8_t> data(shape_.page_size);
  if (!Read(block, page, 0, data, "page")) return std::nullopt;
  return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; });
}

const BadBlock* Checker::BadOf(const BlockRef& block) const {
  for (const BadBlock& b : bad_) {
    if (b.block == block) return &b;
  }
  return nullptr;
}

std::optional<uint64_t> Checker::Capacity() {
  // Tables may be found and a later read still fault, so a true result alone does not vouch for
  // the total.
  if (!ReadTables(false) || fault_) return std::nullopt;
  return report_.table_capacity;
}

CheckReport Checker::Run(std::optional<uint32_t> ecc_capacity, std::optional<uint32_t> requested) {
  report_.ecc_capacity = ecc_capacity;
  report_.requested_capacity = requested;
  FindSystemBlocks();
  if (fault_) return report_;
  if (!copies_.empty() && copies_.front().pinf && copies_.front().pinf->summary) {
    report_.pinf_capacity = copies_.front().pinf->summary->capacity;
  }
  const bool tables = ReadTables(true);
  if (fault_) return report_;
  // Runs even without tables; the checks after it need them.
  CheckListedBlocks();
  if (fault_ || !tables) return report_;
  CheckMappedBlocks();
  CheckKeptBlocksListed();
  CheckSlcBlocksListed();
  CheckZoneNumbers();
  CheckPgt();
  CompareSlcCopies();
  CheckCapacities(ecc_capacity, requested);
  return report_;
}

CheckReport CheckFlash(FlashReader& reader, const FlashShape& shape,
                       const std::vector<BadBlock>& bad, std::optional<uint32_t> ecc_capacity,
                       std::optional<uint32_t> requested_capacity) {
  return Checker(reader, shape, bad).Run(ecc_capacity, requested_capacity);
}

std::optional<uint64_t> TableCapacity(FlashReader& reader, const FlashShape& shape) {
  // Checker keeps a reference to the list, so it must live until Capacity returns.
  const std::vector<BadBlock> none;
  return Checker(reader, shape, none).Capacity();
}

std::string BlockName(const BlockRef& block) {
  return std::to_string(block.channel) + "/" + std::to_string(block.chip_enable) + "/" +
         std::to_string(block.block);
}

std::string PageName(const BlockRef& block, uint32_t page) {
  return BlockName(block) + "/" + std::to_string(page);
}

}  // namespace sim::check
