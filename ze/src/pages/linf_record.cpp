#include "pages/linf_record.h"

#include "pages/page_bytes.h"
#include "platform/byte_order.h"

namespace ze {

namespace {

uint8_t NegatedSum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0 - sum);
}

}  // namespace

bool BuildLinfRecord(const LinfInputs& in, std::array<uint8_t, kLinfRecordSize>* record,
                     std::string* reason) {
  // A 192-page block is addressed as if it had 256 pages.
  uint32_t pages_per_block = in.pages_per_block == 192 ? 256 : in.pages_per_block;
  if (pages_per_block < 64) {
    SetPageReason(reason, "LINF: pages per block " + std::to_string(in.pages_per_block) +
                              " is below the 64-page unit");
    return false;
  }
  uint32_t unit = pages_per_block / 64 * in.pinf_block + in.pinf_page / 64;
  if (unit > 0xFFFF) {
    SetPageReason(reason, "LINF: the 64-page unit " + std::to_string(unit) +
                              " of the PINF page does not fit 16 bits");
    return false;
  }
  std::array<uint8_t, kLinfRecordSize> r{};
  r[0] = 'L';
  r[1] = 'I';
  r[2] = 'N';
  r[3] = 'F';
  platform::PutBe16(&r[5], static_cast<uint16_t>(unit));
  platform::PutBe16(&r[7], static_cast<uint16_t>(in.pinf_page % 64));
  r[10] = in.flash_class == 5 ? 0xC0 : 0x40;
  r[11] = NegatedSum(r.data(), 10);
  r[12] = in.scramble_mode;
  platform::PutBe16(&r[13], in.scramble_seed);
  r[15] = NegatedSum(r.data(), 15);
  // The model text, cut to 8 characters and padded with '0'; byte 23 then carries the first
  // identification byte's high nibble + 55 (not a hexadecimal digit below 10).
  for (size_t i = 0; i < 8; ++i) {
    r[16 + i] = (in.model != nullptr && i < in.model_length) ? in.model[i] : '0';
  }
  r[23] = static_cast<uint8_t>(in.first_id_byte / 16 + 55);
  *record = r;
  return true;
}

}  // namespace ze
