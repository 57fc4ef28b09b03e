/*
 * Translates the run's flash geometry into the 18-byte descriptor. The small code functions each
 * map one value and return false for what they cannot express; BuildControllerDescriptor calls
 * them first, turns a failure into a reason, and then packs the codes with the run's flags into a
 * local array. `out` is assigned last, so a failed build leaves it unchanged.
 */
#include "pages/controller_descriptor.h"

#include "pages/page_bytes.h"
#include "platform/byte_order.h"

namespace ze {

// The codes keep their low four bits clear, because the descriptor ORs the spare size code (0 to
// 4) into the same byte.
bool PagesPerBlockCode(uint16_t pages_per_block, uint8_t* code) {
  switch (pages_per_block) {
    case 64:
      *code = 0x50;
      return true;
    case 128:
      *code = 0x90;
      return true;
    case 192:
      *code = 0xD0;
      return true;
    case 256:
    case 258:
    case 384:
    case 512:
    case 516:
      *code = 0x10;
      return true;
    default:
      return false;
  }
}

// The exponent is a power of two near the page count, not always an exact one: 192 rounds up to
// 256 and 384 to 512, while 258 and 516 both go with 256. It accepts the same counts as
// PagesPerBlockCode; a new count has to be added to both.
bool PagesPerBlockExponent(uint16_t pages_per_block, uint8_t* exponent) {
  switch (pages_per_block) {
    case 64:
      *exponent = 6;
      return true;
    case 128:
      *exponent = 7;
      return true;
    case 192:
    case 256:
    case 258:
    case 516:
      *exponent = 8;
      return true;
    case 384:
    case 512:
      *exponent = 9;
      return true;
    default:
      return false;
  }
}

// Each code is the page size divided by 256, so 16,384 gives 64.
bool PageSizeCode(uint16_t page_size, uint8_t* code) {
  switch (page_size) {
    case 512:
      *code = 2;
      return true;
    case 2048:
      *code = 8;
      return true;
    case 4096:
      *code = 16;
      return true;
    case 8192:
      *code = 32;
      return true;
    case 16384:
      *code = 64;
      return true;
    case 32768:
      *code = 128;
      return true;
    default:
      return false;
  }
}

// Sizes are sorted into ranges and need no exact match: 1,280 bytes gives 1, and 0 is accepted
// with code 0.
bool SpareSizeCode(uint16_t spare_size, uint8_t* code) {
  if (spare_size <= 1024) {
    *code = 0;
  } else if (spare_size <= 4096) {
    *code = spare_size <= 2048 ? 1 : 2;
  } else if (spare_size <= 16384) {
    *code = spare_size <= 8192 ? 3 : 4;
  } else {
    return false;
  }
  return true;
}

namespace {

// The controller's vendor number, or false above 5.
bool VendorNumber(uint8_t vendor, uint8_t planes, uint8_t* number) {
  // The plane count changes the number in two cases: vendor 0 with four planes gives 7, vendors 3
  // and 4 with three planes give 8. The result stays below 16 and so fits the high half of byte
  // 10.
  switch (vendor) {
    case 0:
      *number = planes == 4 ? 7 : 0;
      return true;
    case 1:
    case 2:
    case 5:
      *number = vendor;
      return true;
    case 3:
    case 4:
      *number = planes == 3 ? 8 : 3;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BuildControllerDescriptor(const ZeMpParameters& p,
                               std::array<uint8_t, kControllerDescriptorSize>* out,
                               std::string* reason) {
  uint8_t ppb_code, exponent, page_code, spare_code, vendor;
  // The mask leaves the bare plane count, which VendorNumber compares with 3 and 4 and byte 8
  // carries.
  const uint8_t planes = p.planes & ZE_MP_PLANES_COUNT_MASK;
  if (!PagesPerBlockCode(p.pages_per_block, &ppb_code) ||
      !PagesPerBlockExponent(p.pages_per_block, &exponent)) {
    SetPageReason(reason, "controller parameters: no code for " +
                              std::to_string(p.pages_per_block) + " pages per block");
    return false;
  }
  if (!PageSizeCode(p.page_size, &page_code)) {
    SetPageReason(reason, "controller parameters: no code for a page size of " +
                              std::to_string(p.page_size) + " bytes");
    return false;
  }
  if (!SpareSizeCode(p.spare_size, &spare_code)) {
    SetPageReason(reason, "controller parameters: no code for a spare size of " +
                              std::to_string(p.spare_size) + " bytes");
    return false;
  }
  if (!VendorNumber(p.flash_vendor, planes, &vendor)) {
    SetPageReason(reason, "controller parameters: flash vendor code " +
                              std::to_string(p.flash_vendor) + " is above 5");
    return false;
  }

  std::array<uint8_t, kControllerDescriptorSize> d{};
  d[0] = kControllerDescriptorSize;
  d[1] = 1;
  d[3] = 1;
  // 128 pages per block with 2,048 spare bytes gives 0x90 | 1 = 0x91.
  d[4] = static_cast<uint8_t>(ppb_code | spare_code);
  d[5] = page_code;
  d[6] = static_cast<uint8_t>(p.spare_size & 0xFF);  // record byte 47
  d[7] = static_cast<uint8_t>(p.flash_byte_27 | p.flash_byte_28 << 4);
  d[8] = p.force_one_plane ? 1 : planes;
  d[9] = exponent;
  d[10] = static_cast<uint8_t>(vendor << 4);
  // Channels take the low half and banks the high half, so 2 channels and 4 banks give 0x42. A
  // channel count above 15 would run into the bank bits.
  d[11] = static_cast<uint8_t>(p.channels | p.banks << 4);
  d[12] = static_cast<uint8_t>(p.spare_size >> 8);  // record byte 48
  uint8_t flags = 0;
  if (p.parameter_flag) flags |= 0x80;
  if (p.cache_program) flags |= 0x40;
  if (p.cache_read) flags |= 0x20;
  if (p.flash_byte_26 == 1) flags |= 0x08;
  if (p.flash_byte_26 == 2) flags |= p.flash_interface == 3 ? 0x18 : 0x10;
  if (!p.force_one_plane) flags |= 0x04;
  if (p.flash_interface) flags |= 0x02;
  d[13] = flags;
  uint16_t pages = p.pages_per_block;
  // The order matters: 516 becomes 256 after the TLC test, so it is not raised to 258 in turn. The
  // code and exponent bytes still come from the unadjusted count.
  if (pages == 256 && (p.tlc_type == 2 || p.tlc_type == 3)) pages = 258;
  if (pages == 516) pages = 256;
  platform::PutBe16(&d[14], pages);
  platform::PutBe16(&d[16], p.spare_size);
  *out = d;
  return true;
}

}  // namespace ze
