/*
 * Decodes the controller's attribute block into a record list and answers ECC questions from it.
 * Parse replaces the state that both lookups read, so it has to run first; after a failed Parse,
 * LookupByKey finds nothing and LookupBySize has no record to choose.
 */
#include "tables/attribute_table.h"

namespace ze {

namespace {
constexpr int kUnitBytes = 512;
}  // namespace

bool AttributeTable::Parse(std::span<const uint8_t> block) {
  records_.clear();
  base_ = 0;
  largest_key_ = 0;
  if (block.size() < kRecordsOffset) return false;
  const size_t count = block[kCountOffset];
  // The block sets the real limit on the one-byte count: 512 bytes hold 4 + 127 x 4, so a count of
  // 128 is refused.
  if (kRecordsOffset + count * sizeof(AttributeRecord) > block.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kRecordsOffset + i * sizeof(AttributeRecord);
    const AttributeRecord record{block[at], block[at + 1], block[at + 2], block[at + 3]};
    records_.push_back(record);
    if (record.type == kReservedType) base_ = record.value + record.unit;
    if (record.key > largest_key_) largest_key_ = record.key;
  }
  return true;
}

int AttributeTable::LookupByKey(uint8_t key, uint8_t* value) const {
  for (const AttributeRecord& record : records_) {
    if (record.type == kEccModeType && record.key == key) {
      if (value != nullptr) *value = record.value;
      return 1;
    }
  }
  return 0;
}

int AttributeTable::LookupBySize(int total, int amount, uint8_t* unit_half, uint8_t* key) const {
  if (total == 0 || amount == 0) return 0;
  uint8_t found_key = 0;
  uint8_t found_unit_half = 0;
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    if (record->type != kEccModeType) continue;
    // With total 16384, amount 1280, base 32 and unit 2, a sector is 1024 bytes, the page has 16,
    // and (1280 - 32) / 16 gives 78 bytes each: a value of 70 fits, 80 does not.
    const int sector = record->unit * kUnitBytes;
    // An empty ECC sector, or one larger than the page, gives no sectors per page to divide by.
    if (sector == 0 || total / sector == 0) continue;
    // Wide enough that no amount or base can overflow the difference.
    if ((int64_t{amount} - base_) / (total / sector) >= record->value) {
      found_key = record->key;
      found_unit_half = static_cast<uint8_t>(record->unit / 2);
      break;
    }
  }
  if (key != nullptr) *key = found_key;
  if (unit_half != nullptr) *unit_half = found_unit_half;
  return 1;
}

}  // namespace ze
