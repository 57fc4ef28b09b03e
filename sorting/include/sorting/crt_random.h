#pragma once

#include <cstdint>
#include <vector>

namespace sorting {

// The C runtime's linear congruential generator, owned by whoever draws from it. Each engine has
// its own, so that one port's block order never depends on what the other ports drew.
class CrtRandom {
 public:
  static constexpr int kMax = 0x7FFF;

  explicit CrtRandom(uint32_t seed = 0) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  // 0 to kMax.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & kMax);
  }

 private:
  uint32_t state_;
};

// Draws every candidate once: r = Next() modulo the number remaining picks the next one, and the
// later candidates move down one place.
std::vector<uint16_t> DrawInRandomOrder(std::vector<uint16_t> candidates, CrtRandom& random);

}  // namespace sorting
