#pragma once

#include <cstdint>

namespace station {

// The program's shared utility object: the vendor-command side swaps the bytes of the drive's
// big-endian answers through it.
class CUtility {
 public:
  uint16_t ByteSwap16(uint16_t value) const;
  uint32_t ByteSwap32(uint32_t value) const;
};

// The one utility object, built on the first call (thread-safe) and kept to the program's end.
CUtility& GetStaticInstance();

}  // namespace station
