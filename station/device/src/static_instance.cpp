/*
 * Reverses the byte order of 16-bit and 32-bit values, through one shared object built on the
 * first call.
 */
#include "station/device/static_instance.h"

#include "brisa/byte_swap.h"

namespace station {

uint16_t CUtility::ByteSwap16(uint16_t value) const {
  return brisa::Swap16bitEndian(value);
}

uint32_t CUtility::ByteSwap32(uint32_t value) const {
  return brisa::Swap32bitEndian(value);
}

CUtility& GetStaticInstance() {
  static CUtility instance;
  return instance;
}

}  // namespace station
