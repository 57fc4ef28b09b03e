// A decoder file whose entry has another name: the station must refuse it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t DecodeSomethingElse(uint32_t value) {
  return value;
}
