// The ECC level the run takes from the firmware's ECC table, fed any table a drive could answer.
// Bytes 0..1 the page size, 2..3 the spare size, 4 the cell variant, 5 the level before; the
// rest is the table (zero-filled to its 512 bytes).
// Invariants: no division by zero and no read past the table; the level is one the table names
// in a mode entry among the 127 that fit, 0, or (without a page or spare size) the one before.
#include <algorithm>
#include <array>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/port/ecc_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using station::port::kEccTableSize;
  fuzz::Input input(data, size);
  station::port::EccFlash flash;
  flash.page_size = input.U16();
  flash.spare_size = input.U16();
  flash.cell_variant = input.U8();
  const uint8_t before = input.U8();
  std::array<uint8_t, kEccTableSize> table{};
  const std::span<const uint8_t> rest = input.Rest();
  std::copy_n(rest.begin(), std::min(rest.size(), table.size()), table.begin());
  const uint8_t level = station::port::EccLevelOfTable(table, flash, before);
  if (flash.page_size == 0 || flash.spare_size == 0) {
    FUZZ_CHECK(level == before);
    return 0;
  }
  bool named = level == 0;
  const uint32_t count = std::min<uint32_t>(table[1], station::port::kEccTableMaxEntries);
  for (uint32_t i = 0; i < count && !named; ++i) {
    const uint8_t* entry = &table[4 + i * 4];
    named = entry[0] == station::port::kEccEntryMode && entry[1] == level;
  }
  FUZZ_CHECK(named);
  return 0;
}
