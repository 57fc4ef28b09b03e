/*
 * Rewrites the state record in place, field by field, at byte offsets taken from its layout.
 * Swap16 and Swap32 load a value in host order and store it big-endian. Run it once, after the
 * last host-order use of the record: on a little-endian machine a second pass would undo the
 * first.
 */
#include "build/state_byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace preformat {

namespace {

void Swap16(uint8_t* bytes, size_t offset) {
  uint16_t value;
  // The record is packed, so a field may be unaligned; memcpy reads it at any address. On a
  // little-endian host 0x1234 lies as 34 12 and becomes 12 34.
  std::memcpy(&value, bytes + offset, sizeof value);
  platform::PutBe16(bytes + offset, value);
}

void Swap32(uint8_t* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  platform::PutBe32(bytes + offset, value);
}

}  // namespace

void ConvertStateToBigEndian(ReadNftlStateInfo& state) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&state);
  Swap32(bytes, offsetof(ReadNftlStateInfo, Capacity));
  Swap32(bytes, offsetof(ReadNftlStateInfo, capacityWord2));
  for (size_t n = 0; n < PREFORMAT_MAX_IDBT_ENTRIES; ++n) {
    const size_t entry = offsetof(ReadNftlStateInfo, fwPINFBlockNo) + n * sizeof(NftlPinfLocation);
    Swap16(bytes, entry + offsetof(NftlPinfLocation, block));
    Swap16(bytes, entry + offsetof(NftlPinfLocation, page));
    Swap16(bytes, offsetof(ReadNftlStateInfo, idbtBlock) + 2 * n);
    Swap16(bytes, offsetof(ReadNftlStateInfo, idbtPage) + 2 * n);
  }
  Swap16(bytes, offsetof(ReadNftlStateInfo, planeEraseSystemBlock));
  Swap16(bytes, offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2);
  for (size_t g = 0; g < PREFORMAT_MAX_PAGE_GROUPS; ++g) {
    Swap16(bytes, offsetof(ReadNftlStateInfo, pageGroupWord) + 2 * g);
    Swap16(bytes, offsetof(ReadNftlStateInfo, pageGroupWord2) + 2 * g);
    const size_t group = offsetof(ReadNftlStateInfo, pageGroup) + g * sizeof(NftlPageGroup);
    Swap32(bytes, group + offsetof(NftlPageGroup, capacity));
    Swap16(bytes, group + offsetof(NftlPageGroup, pagesPerBlock));
    Swap16(bytes, group + offsetof(NftlPageGroup, columnOffset));
    Swap16(bytes, group + offsetof(NftlPageGroup, startSpareColumnOffset));
    Swap16(bytes, group + offsetof(NftlPageGroup, firstGoodPage));
    Swap16(bytes, group + offsetof(NftlPageGroup, word16));
    Swap16(bytes, group + offsetof(NftlPageGroup, word18));
    for (size_t n = 0; n < PREFORMAT_MAX_CES; ++n) {
      // A group's row is 8 bytes with one 16-bit word per CE: group 1, CE 2 is 8 + 4 = 12 bytes
      // into slcBoundary.
      Swap16(bytes, offsetof(ReadNftlStateInfo, slcBoundary) + 8 * g + 2 * n);
    }
  }
}

}  // namespace preformat
