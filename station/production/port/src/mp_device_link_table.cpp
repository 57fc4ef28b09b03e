// CMPDevice's capacity from the good-block link table, and the read-retry table decoding.
#include <cstdint>
#include <optional>
#include <vector>

#include "station/port/block_link_table.h"
#include "station/port/mp_device.h"
#include "station/port/read_retry_decode.h"

namespace station::port {

namespace {

// One chip's block states: die after die, each die the link table's unit apart; a set bit of the
// bitmap, and every block past it, is bad.
std::vector<uint8_t> BlockStates(const BlockBitmap& bitmap, size_t length) {
  std::vector<uint8_t> states(length, TSY_BLOCK_BAD);
  for (size_t block = 0; block < length; ++block) {
    const size_t byte = block / 8;
    // Block 10 is bit 2 of byte 1. The size test comes first, so a bitmap shorter than the chip is
    // never read past its end.
    if (byte < bitmap.bits.size() && ((bitmap.bits[byte] >> (block % 8)) & 1) == 0) {
      states[block] = TSY_BLOCK_GOOD;
    }
  }
  return states;
}

const BlockBitmap* FindBitmap(const std::list<BlockBitmap>& bitmaps, uint8_t channel,
                              uint8_t chip) {
  // The first match wins if a channel and chip were recorded twice. The pointer refers into the
  // list and holds only while that element stays there.
  for (const BlockBitmap& bitmap : bitmaps) {
    if (bitmap.channel == channel && bitmap.chip == chip) return &bitmap;
  }
  return nullptr;
}

}  // namespace

// Sets the two members BuildBlockLinkTable works from; on failure both keep their former values.
bool CMPDevice::ComputeLinkTableSize() {
  const std::optional<LinkTableSize> size =
      LinkTableSizeOf(flash_info_.blocks, flash_info_.dieCount);
  if (!size) return false;
  link_table_size = size->size;
  link_table_spare = size->spare;
  return true;
}

bool CMPDevice::BuildBlockLinkTable(uint32_t* capacity) {
  // The bitmaps are gathered by the message handler while the sorting runs, so a call before any
  // has arrived fails here.
  if (capacity == nullptr || block_bitmaps_.empty() || !ComputeLinkTableSize()) return false;
  const CProductionSetting& s = run_settings_;
  const FlashInfoRecord& f = flash_info_;
  const uint32_t blocks = f.blocks;
  const uint32_t per_unit = blocks + link_table_spare;
  const uint32_t dies = f.dieCount == 0 ? 1 : f.dieCount;
  // The last die has no gap behind it: 2000 blocks, a spare of 48 and 2 dies give 2048 + 2000 =
  // 4048 states.
  const uint64_t length = uint64_t{per_unit} * (dies - 1) + blocks;
  // Checked before the casts below, which would silently cut a larger table or unit size to 16
  // bits.
  if (s.channels <= 0 || s.banks <= 0 || link_table_size > UINT16_MAX || per_unit > UINT16_MAX) {
    return false;
  }
  TSY_GEOMETRY geometry{};
  geometry.channels = static_cast<uint8_t>(s.channels);
  geometry.banks = static_cast<uint8_t>(s.banks);
  geometry.tableSize = static_cast<uint16_t>(link_table_size);
  geometry.planes = static_cast<uint8_t>(s.SortingOptimum != 0 ? (f.planes & 0x0F) : 1);
  geometry.dies = static_cast<uint8_t>(dies);
  geometry.blocksPerUnit = static_cast<uint16_t>(per_unit);
  geometry.blocksPerDie = static_cast<uint16_t>(blocks);

  CBlockLinkTable table;
  if (table.SetInfoPlus(&geometry) == 0) return false;
  const uint32_t chips = uint32_t{geometry.channels} * geometry.banks;
  // The table decides which channel and chip belong to each position, and the states must be
  // handed over in that order.
  for (uint32_t position = 0; position < chips; ++position) {
    uint8_t channel = 0;
    uint8_t chip = 0;
    if (table.GetDeviceLocation(&channel, &chip, static_cast<uint8_t>(position)) == 0) {
      return false;
    }
    const BlockBitmap* bitmap = FindBitmap(block_bitmaps_, channel, chip);
    // A chip without a bitmap fails the whole build, as its good blocks are unknown.
    if (bitmap == nullptr) return false;
    const std::vector<uint8_t> states = BlockStates(*bitmap, static_cast<size_t>(length));
    if (table.SetOneDeviceSet(states.data()) == 0) return false;
  }
  uint16_t good_units = 0;
  uint16_t table_size = 0;
  // The library is asked twice, as it answers the same both times.
  if (table.GetTableInfo(&good_units, &table_size) == 0 ||
      table.GetTableInfo(&good_units, &table_size) == 0 || good_units == 0) {
    return false;
  }
  // Sectors of one unit across all channels, banks and planes. Pages of 16384 bytes, 256 per
  // block, 2 planes, 1 bank and 2 channels give 32768. The first factor is widened so that the
  // product is formed in 64 bits.
  const uint64_t unit_sectors = uint64_t{f.pageSize} * f.pagesPerBlock * (f.planeCount & 0x0F) *
                                geometry.banks * geometry.channels / 512;
  std::optional<uint64_t> found = LinkTableCapacity(good_units, unit_sectors);
  if (!found) return false;
  uint64_t sectors = *found;
  // With capacity bins the exact figure is kept, since the caller picks the bin from it; the other
  // settings take the rounded one. The output is written only once the result is known to fit 32
  // bits.
  if (s.CapacitySetting != 1) sectors = RoundLinkCapacity(sectors);
  if (sectors > UINT32_MAX) return false;
  *capacity = static_cast<uint32_t>(sectors);
  return true;
}

bool CMPDevice::MarkBlockBitmap(uint16_t input_length, const uint8_t* input, uint8_t* count,
                                uint8_t* registers, uint16_t output_capacity,
                                uint8_t* output) const {
  // Despite the method's name no block bitmap is touched: the flash's read-retry type selects how
  // the raw bytes are decoded.
  return DecodeReadRetryTable(flash_info_.readRetryType, input, input_length, count, registers,
                              output, output_capacity);
}

}  // namespace station::port
