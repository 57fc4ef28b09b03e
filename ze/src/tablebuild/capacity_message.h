#pragma once

#include <cstddef>
#include <cstdint>

namespace ze {

// The payload of ZE_MSG_CAPACITY. The preformat step sends it once after the table build with
// `value` pointing at the capacity (512-byte sectors, host order) and `answer` at a zeroed
// 32-bit: a nonzero answer the host leaves there is the capacity it wants. During the build the
// capacity request of the table builder sends it with `value` pointing at the builder's event
// record (its 32-bit at 0 is the proposed capacity, which the host may change in place) and the
// host sets bit 0 of `flags` when its big-endian `answer` is to become the device capacity.
#pragma pack(push, 1)
struct CapacityMessage {
  void* value = nullptr;
  uint32_t* answer = nullptr;
  uint32_t flags = 0;
  uint8_t reserved[4] = {};
};
#pragma pack(pop)
#if defined(__i386__)
static_assert(sizeof(CapacityMessage) == 16, "the capacity payload is 16 bytes");
static_assert(offsetof(CapacityMessage, flags) == 8, "flags at 8");
#endif

inline constexpr uint32_t kCapacityAnswerSet = 0x01;

}  // namespace ze
