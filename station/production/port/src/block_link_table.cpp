/*
 * Sizes the block link table from a flash's block count and turns the number of usable units into
 * a sector capacity, rounded down to a market size where it reaches one. The functions keep no
 * state. Sums are made in 64 bits, and a table size beyond 32 bits gives no value.
 */
#include "station/port/block_link_table.h"

namespace station::port {

namespace {

constexpr uint32_t kMinimumSpareTaken = 1024;
constexpr uint64_t kFirstMarketSize = 0x200000;  // sectors
constexpr uint64_t kMarketSizeSlack = 0x100000;
constexpr uint64_t kMarketShare = 930;  // per thousand

bool IsPowerOfTwo(uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The highest power of two at most `value` (value > 0).
uint64_t PowerOfTwoWithin(uint64_t value) {
  uint64_t power = 1;
  while (power <= value / 2) power *= 2;
  return power;
}

}  // namespace

std::optional<LinkTableSize> LinkTableSizeOf(uint32_t blocks, uint32_t multiplier) {
  if (blocks == 0) return std::nullopt;
  const uint64_t dies = multiplier == 0 ? 1 : multiplier;
  LinkTableSize size;
  if (IsPowerOfTwo(blocks)) {
    const uint64_t whole = uint64_t{blocks} * dies;
    if (whole > UINT32_MAX) return std::nullopt;
    size.size = static_cast<uint32_t>(whole);
    return size;
  }
  const uint64_t next = PowerOfTwoWithin(blocks) * 2;
  size.spare = static_cast<uint32_t>(next - blocks);
  const uint64_t taken = size.spare < kMinimumSpareTaken ? 0 : PowerOfTwoWithin(size.spare);
  // With 2900 blocks and 2 dies, next is 4096 and spare 1196, so 1024 is taken once, not per die:
  // 4096 x 2 - 1024 = 7168. A spare below 1024 takes nothing.
  const uint64_t whole = next * dies - taken;
  if (whole > UINT32_MAX) return std::nullopt;
  size.size = static_cast<uint32_t>(whole);
  return size;
}

std::optional<uint64_t> LinkTableCapacity(uint32_t good_units, uint64_t unit_sectors) {
  if (good_units <= kReservedLinkUnits || unit_sectors == 0) return std::nullopt;
  return uint64_t{good_units - kReservedLinkUnits} * unit_sectors;
}

uint64_t RoundLinkCapacity(uint64_t capacity) {
  uint64_t market = kFirstMarketSize;
  while (market + kMarketSizeSlack < capacity) market *= 2;
  const uint64_t rounded = market * kMarketShare / 1000;
  // For 4000000 sectors market doubles once to 4194304, whose 93 percent is 3900702, and that is
  // returned; 3800000 falls short of it and stays as it is.
  return capacity >= rounded ? rounded : capacity;
}

}  // namespace station::port
