#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ze {

#pragma pack(push, 1)
// One record of the controller's attribute table. Type 1 reserves value + unit spare bytes; a
// type 2 record is an ECC mode: key its correctable bits, value the spare bytes it needs per ECC
// sector, unit the ECC sector in 512-byte units.
struct AttributeRecord {
  uint8_t type = 0;
  uint8_t key = 0;
  uint8_t value = 0;
  uint8_t unit = 0;
};
#pragma pack(pop)
static_assert(sizeof(AttributeRecord) == 4);
static_assert(offsetof(AttributeRecord, key) == 1);
static_assert(offsetof(AttributeRecord, value) == 2);
static_assert(offsetof(AttributeRecord, unit) == 3);

// The attribute table the controller gives with the configuration read (NAND function 15): the
// device library's ECC choice and the station's ECC table read the same 512-byte block through
// this one class.
class AttributeTable {
 public:
  static constexpr size_t kBlockSize = 512;
  static constexpr size_t kCountOffset = 1;
  static constexpr size_t kRecordsOffset = 4;
  static constexpr uint8_t kReservedType = 1;
  static constexpr uint8_t kEccModeType = 2;

  // Clears the table and appends the block's records in order. A count in byte 1 that runs past
  // the block (or a block shorter than the head) leaves the table empty and gives false.
  bool Parse(std::span<const uint8_t> block);

  // 1 with the value of the first type-2 record of `key`; else 0.
  int LookupByKey(uint8_t key, uint8_t* value) const;
  // From the last record to the first, the first type-2 record for which
  // (amount - base) / (total / (unit x 512)) is at least its value gives its key and unit / 2;
  // none gives 0 and 0. Records whose ECC sector is empty or larger than `total` are passed over.
  // 0 when total or amount is 0 (the outputs are then left alone), else 1.
  int LookupBySize(int total, int amount, uint8_t* unit_half, uint8_t* key) const;

  const std::vector<AttributeRecord>& records() const { return records_; }
  // The spare bytes the last type-1 record reserves (value + unit); 0 without one.
  int base() const { return base_; }
  uint8_t largest_key() const { return largest_key_; }

 private:
  std::vector<AttributeRecord> records_;
  int base_ = 0;
  uint8_t largest_key_ = 0;
};

}  // namespace ze
