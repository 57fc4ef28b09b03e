// Slot 16 of CZeDevice and the configuration read behind it: the ECC mode that the controller's
// attribute table gives for the run's page.
#include <array>

#include "device/device.h"

namespace ze {

namespace {
constexpr int kTlcReservedAmount = 48;
constexpr uint8_t kTlcTypeReserving = 2;
// Strengths the controller runs as 40 bits.
constexpr uint8_t kRunAsForty[] = {43, 48};
constexpr uint8_t kForty = 40;
}  // namespace

int CZeDevice::ReadAttributeTable() {
  std::array<uint8_t, AttributeTable::kBlockSize> block{};
  const ZeDataRecord record{static_cast<uint32_t>(block.size()), block.data()};
  ZeCommandStatus status;
  if (!nand_.ReadConfiguration(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  // A count that runs past the block leaves an empty table: no ECC mode fits then.
  attribute_table_.Parse(block);
  return 1;
}

uint8_t CZeDevice::ConvertEccStrength(uint8_t bits) const {
  for (uint8_t strength : kRunAsForty) {
    if (bits == strength) return kForty;
  }
  return bits;
}

int CZeDevice::DeriveAttributeSetting(int amount, uint16_t* parity_bytes, uint8_t* sector_kib,
                                      uint8_t* ecc_bits) {
  if (run_.parameters.tlc_type == kTlcTypeReserving && amount < kTlcReservedAmount) {
    amount = kTlcReservedAmount;
  }
  uint8_t unit_half = 0;
  uint8_t key = 0;
  if (!attribute_table_.LookupBySize(run_.parameters.page_size, run_.parameters.spare_size - amount,
                                     &unit_half, &key)) {
    return 0;
  }
  const uint8_t strength = ConvertEccStrength(key);
  uint8_t value = 0;
  attribute_table_.LookupByKey(strength, &value);
  if (parity_bytes != nullptr) *parity_bytes = value;
  if (sector_kib != nullptr) *sector_kib = unit_half;
  if (ecc_bits != nullptr) *ecc_bits = strength;
  return 1;
}

}  // namespace ze
