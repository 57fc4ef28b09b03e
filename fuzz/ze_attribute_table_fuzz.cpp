// The attribute table of the configuration read. The input is the block, after two 32-bit sizes
// for the lookup. Invariants: an accepted block holds the count of records it says, all inside
// it; the lookups give only what a record holds, and a lookup by size never divides by zero.
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "tables/attribute_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int total = static_cast<int>(input.U32());
  const int amount = static_cast<int>(input.U32());
  const uint8_t key = input.U8();
  const std::span<const uint8_t> block = input.Rest();

  ze::AttributeTable table;
  if (!table.Parse(block)) {
    FUZZ_CHECK(table.records().empty());
    return 0;
  }
  FUZZ_CHECK(block.size() > ze::AttributeTable::kCountOffset);
  const size_t count = block[ze::AttributeTable::kCountOffset];
  FUZZ_CHECK(table.records().size() == count);
  FUZZ_CHECK(ze::AttributeTable::kRecordsOffset + 4 * count <= block.size());
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = block.data() + ze::AttributeTable::kRecordsOffset + 4 * i;
    const ze::AttributeRecord& parsed = table.records()[i];
    FUZZ_CHECK(parsed.type == record[0] && parsed.key == record[1] && parsed.value == record[2] &&
               parsed.unit == record[3]);
  }

  uint8_t value = 0xA5;
  if (table.LookupByKey(key, &value) == 1) {
    bool held = false;
    for (const ze::AttributeRecord& record : table.records()) {
      held = held || (record.type == ze::AttributeTable::kEccModeType && record.key == key &&
                      record.value == value);
    }
    FUZZ_CHECK(held);
  }
  uint8_t unit_half = 0xA5;
  uint8_t found_key = 0xA5;
  if (table.LookupBySize(total, amount, &unit_half, &found_key) == 1 &&
      (unit_half != 0 || found_key != 0)) {
    bool held = false;
    for (const ze::AttributeRecord& record : table.records()) {
      held = held || (record.type == ze::AttributeTable::kEccModeType && record.key == found_key &&
                      record.unit / 2 == unit_half);
    }
    FUZZ_CHECK(held);
  }
  return 0;
}
