/*
 * Reads sector counts out of a table header page. A null header gives 0 throughout, and a group
 * that is not in use adds nothing to the sum.
 */
#include "readcompare/record_capacity.h"

#include "formats/idbt_format.h"
#include "platform/byte_order.h"

namespace sorting {

namespace {

constexpr int kGroupsSummed = 2;

}  // namespace

uint32_t GroupCapacityInUse(const uint8_t* header, int group) {
  if (header == nullptr || group < 0 || group >= static_cast<int>(idbt::kPageGroupCount)) return 0;
  const uint8_t* record = header + idbt::kPageGroups + idbt::kPageGroupBytes * group;
  if (record[idbt::kGroupInUse] == 0) return 0;
  return idbt::GroupCapacity(header, static_cast<size_t>(group));
}

uint32_t SummedGroups(const uint8_t* header) {
  uint64_t sum = 0;
  for (int g = 0; g < kGroupsSummed; ++g) sum += GroupCapacityInUse(header, g);
  // The 64-bit sum cannot wrap, so an oversized total stops at UINT32_MAX instead of passing for a
  // small one.
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

uint32_t UnitCapacity(const uint8_t* header) {
  return header == nullptr ? 0 : platform::GetLe32(header + idbt::kUsableCapacity);
}

}  // namespace sorting
