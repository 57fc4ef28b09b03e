// A stand-in for a drive maker's defect table decoder, built for the tests under the decoder's
// own file and entry names. Its table (as the decoder sees the page, after the engine inverted
// it): the 8 bytes "DEFECTTB", a big-endian 16-bit count, then that many big-endian 16-bit
// block numbers. A number the die does not have is ignored.
#include <cstdint>
#include <cstring>

#include "defectscan/defect_decoder_abi.h"
#include "test_defect_table.h"

extern "C" __attribute__((visibility("default"))) uint32_t DEFECT_DECODER_CALL
_DecodeVELDRATable(uint8_t* page, uint32_t page_size, uint8_t* block_map, uint32_t blocks,
                   uint8_t* scratch, uint32_t scratch_length) {
  // The scratch space is the decoder's: it may fill all of it, as long as the page or the map.
  const uint32_t scratch_bytes = page_size > scratch_length ? page_size : scratch_length;
  std::memset(scratch, 0xA5, scratch_bytes);
  const uint32_t header = sizeof test_table::kMagic + 2;
  if (page_size < header || std::memcmp(page, test_table::kMagic, sizeof test_table::kMagic) != 0) {
    return 0;
  }
  const uint32_t count = uint32_t{page[8]} << 8 | page[9];
  if (header + 2 * uint64_t{count} > page_size) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t block = uint32_t{page[header + 2 * i]} << 8 | page[header + 2 * i + 1];
    if (block < blocks) block_map[block] = 1;
  }
  // Only the low byte counts as the answer.
  return 0xFF00u | 1u;
}
