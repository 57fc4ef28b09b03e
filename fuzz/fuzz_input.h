#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Takes fixed-size values from the front of a fuzz input; an exhausted input gives zeros, so every
// input drives the target the same way each time it is run.
namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(data, size) {}
  uint8_t U8() {
    if (rest_.empty()) return 0;
    uint8_t value = rest_[0];
    rest_ = rest_.subspan(1);
    return value;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16() | uint32_t{U16()} << 16); }
  std::span<const uint8_t> Take(size_t size) {
    size_t n = size < rest_.size() ? size : rest_.size();
    std::span<const uint8_t> part = rest_.first(n);
    rest_ = rest_.subspan(n);
    return part;
  }
  std::span<const uint8_t> Rest() const { return rest_; }

 private:
  std::span<const uint8_t> rest_;
};

}  // namespace fuzz
