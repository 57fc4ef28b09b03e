/*
 * Puts a list into random order by drawing without replacement: each drawn entry is erased, so it
 * cannot come up again and the loop ends.
 */
#include "sorting/crt_random.h"

#include <cstddef>

namespace sorting {

std::vector<uint16_t> DrawInRandomOrder(std::vector<uint16_t> candidates, CrtRandom& random) {
  std::vector<uint16_t> order;
  order.reserve(candidates.size());
  while (!candidates.empty()) {
    const size_t r = static_cast<size_t>(random.Next()) % candidates.size();
    order.push_back(candidates[r]);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(r));
  }
  return order;
}

}  // namespace sorting
