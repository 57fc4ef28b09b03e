#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ze {

#pragma pack(push, 1)
// One register of the enhanced program: its address, the value read before the change, the
// amount added to it, and a spare byte.
struct EnhanceProgramRecord {
  uint8_t address = 0;
  uint8_t saved = 0;
  uint8_t delta = 0;
  uint8_t spare = 0;
};
#pragma pack(pop)
static_assert(sizeof(EnhanceProgramRecord) == 4);
static_assert(offsetof(EnhanceProgramRecord, address) == 0);
static_assert(offsetof(EnhanceProgramRecord, saved) == 1);
static_assert(offsetof(EnhanceProgramRecord, delta) == 2);
static_assert(offsetof(EnhanceProgramRecord, spare) == 3);

// The registers the enhanced program of a read-retry mode changes (modes 3, 4, 17 and 18; every
// other mode has none).
class EnhanceProgramTable {
 public:
  static EnhanceProgramTable ForMode(uint8_t read_retry_mode);

  bool empty() const { return records_.empty(); }
  std::vector<EnhanceProgramRecord>& records() { return records_; }
  const std::vector<EnhanceProgramRecord>& records() const { return records_; }

 private:
  std::vector<EnhanceProgramRecord> records_;
};

}  // namespace ze
