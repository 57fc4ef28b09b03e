#include <array>
#include <cstdint>

#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The block-bitmap commands: one bit per block and chip, for all chips of the drive at once.
namespace station {

using vendor_cmd::kNandTag;

namespace {

constexpr uint8_t kBlockMapSubcode = 0x10;
constexpr size_t kBlockBitLength = 2;

}  // namespace

bool CVendorCmdDevice::StartBlockBitmap(bool flag, uint16_t block_count, Block* block) const {
  if (!StartCommand(kNandTag, vendor::nand::kErase, block)) return false;
  const uint8_t option = block_map_option_ == 0 ? 1 : block_map_option_;
  Block& b = *block;
  b[3] = kBlockMapSubcode;
  b[4] = static_cast<uint8_t>((option & 3) + ((flag ? 1 : 0) << 7));
  vendor::PutBlockBe16(b, 6, address_a_);
  vendor::PutBlockBe16(b, 8, block_count);
  b[10] = EffectiveChannelCount();
  b[11] = EffectiveChipEnableCount();
  return true;
}

bool CVendorCmdDevice::NandSendBlockBitmap(const void* bitmap, uint32_t length, bool flag) {
  // Multiplied before it is divided, so that chip counts that do not divide 8 still count
  // every block the bitmap holds.
  const uint64_t chips = uint64_t{EffectiveChannelCount()} * EffectiveChipEnableCount();
  const uint64_t block_count = uint64_t{length} * 8 / chips;
  if (block_count > UINT16_MAX) return false;
  Block block;
  if (!StartBlockBitmap(flag, static_cast<uint16_t>(block_count), &block)) return false;
  return SendOut(block, bitmap, length);
}

bool CVendorCmdDevice::NandSendBlockBit(bool flag) {
  const uint32_t bit = uint32_t{chip_enable_} * EffectiveChannelCount() + channel_;
  std::array<uint8_t, kBlockBitLength> bits{};
  if (bit >= bits.size() * 8) return false;
  bits[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
  Block block;
  if (!StartBlockBitmap(flag, 1, &block)) return false;
  return SendOut(block, bits.data(), kBlockBitLength);
}

}  // namespace station
