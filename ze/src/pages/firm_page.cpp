/*
 * Writes the FIRM page straight into the caller's buffer, after checking that both the buffer and
 * the system page list are long enough, so a refused call changes nothing. FirmSectorsPerUnit
 * supplies a value fit for `sectors_per_unit`, from which the builder derives three fields.
 */
#include "pages/firm_page.h"

#include <cstring>

#include "pages/page_bytes.h"
#include "platform/byte_order.h"

namespace ze {

uint8_t FirmSectorsPerUnit(uint8_t nftl_byte_131, uint8_t planes, bool force_one_plane,
                           bool page_option) {
  // With byte 131 at 64 and four planes the shift is 2 and the result 16; the page option makes it
  // 8. A shift of 8 or more would leave no bits, so it gives 0.
  unsigned shift = force_one_plane ? 0 : planes / 2u;
  if (page_option) ++shift;
  return shift >= 8 ? 0 : static_cast<uint8_t>(nftl_byte_131 >> shift);
}

bool BuildFirmPage(const FirmInputs& in, uint8_t* page, size_t page_size, std::string* reason) {
  constexpr size_t kListEnd = kFirmFirstListPosition + kFirmPageEntries;
  if (page == nullptr || page_size < kFirmPageSize) {
    SetPageReason(reason, "FIRM: the page is shorter than 512 bytes");
    return false;
  }
  if (in.system_page_list == nullptr || in.system_page_count < kListEnd) {
    SetPageReason(reason, "FIRM: the system page list holds " +
                              std::to_string(in.system_page_count) + " entries, 42 are needed");
    return false;
  }
  std::memset(page, 0, page_size);
  std::memcpy(page, "FIRM", 4);
  platform::PutLe32(page + 4, 1);
  platform::PutBe16(page + 8, kFirmRecordSize);
  platform::PutBe16(page + 10, 0x0001);
  platform::PutBe16(page + 12, static_cast<uint16_t>(in.sectors_per_unit * kFirmPageEntries));
  platform::PutBe16(page + 14, kFirmPageEntries);
  platform::PutLe16(page + 16, static_cast<uint16_t>(in.sectors_per_unit + 256));
  platform::PutLe32(page + 20, 0x00121410u);
  platform::PutBe16(page + 24, in.system_block);
  // Consecutive set bits of the mask from bit 0, at most the sectors of a page.
  unsigned run = 0;
  while (run < 16 && run < in.sectors_per_page && (in.sector_mask >> run & 1u)) ++run;
  // A mask of 0x000B has bits 0 and 1 set before the gap at bit 2, so the run is 2 and the byte is
  // 4.
  page[26] = static_cast<uint8_t>(2 * run);
  page[27] = in.sectors_per_unit;
  // The 32 entries fill bytes 28 to 91, which ends the 92-byte record.
  for (size_t i = 0; i < kFirmPageEntries; ++i) {
    platform::PutBe16(page + 28 + 2 * i, in.system_page_list[kFirmFirstListPosition + i]);
  }
  return true;
}

}  // namespace ze
