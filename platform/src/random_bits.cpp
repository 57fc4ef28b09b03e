/*
 * Fills buffers with random bytes from the kernel and packs six of them into a 48-bit number.
 */
#include "platform/random_bits.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < size;) {
    const ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // there.
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> Random48Bits() {
  uint8_t bytes[6];
  if (!RandomBytes(bytes, sizeof(bytes))) return std::nullopt;
  uint64_t value = 0;
  // The first byte ends up highest, and bits 48 to 63 stay zero.
  for (uint8_t b : bytes) value = value << 8 | b;
  return value;
}

}  // namespace platform
