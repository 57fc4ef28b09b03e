#include "formats/station_table_data.h"

#include <algorithm>

#include "platform/byte_order.h"

// How the station's data is made: a 32-bit xorshift generator (x ^= x << 13, x ^= x >> 17,
// x ^= x << 5) started from 0x9E3779B9 XOR (purpose << 16 | selector), where the purpose is 1
// for a read-retry template, 2 for a short read-retry table, 3 for the default factory table and
// 4 for a seed table, and the selector is the mode code or the seed table type. Each generated
// byte is the low byte of the next state. The rule is part of the data: changing it changes what
// every drive is sent.
namespace ze {

namespace {

enum Purpose : uint32_t {
  kTemplatePurpose = 1,
  kShortTablePurpose = 2,
  kFactoryPurpose = 3,
  kSeedPurpose = 4,
};

class Generator {
 public:
  Generator(uint32_t purpose, uint32_t selector)
      : state_(0x9E3779B9u ^ (purpose << 16 | (selector & 0xFFFFu))) {}
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_);
  }

 private:
  uint32_t state_;
};

}  // namespace

std::array<uint8_t, kRetryTemplateSize> RetryTemplate(uint8_t mode) {
  std::array<uint8_t, kRetryTemplateSize> t{};
  platform::PutBe16(&t[0], kRetryTemplateSize);
  t[2] = mode;
  t[4] = 4;  // registers per level
  t[5] = 8;  // levels
  platform::PutBe16(&t[kRetryTemplateBaseOffset], kRetryUnitSlotBase);
  Generator g(kTemplatePurpose, mode);
  for (size_t i = kRetryUnitSlotBase; i < t.size(); ++i) t[i] = g.Next();
  return t;
}

std::vector<uint8_t> RetryBytes(uint8_t mode, size_t count) {
  std::vector<uint8_t> t(count);
  Generator g(kShortTablePurpose, mode);
  for (uint8_t& b : t) b = g.Next();
  return t;
}

std::vector<uint8_t> ShortRetryTable(uint8_t mode, size_t data_bytes) {
  std::vector<uint8_t> t = RetryBytes(mode, data_bytes);
  t.resize(data_bytes + 3);
  platform::PutBe16(&t[data_bytes], static_cast<uint16_t>(data_bytes));
  t[data_bytes + 2] = mode;
  return t;
}

std::array<uint8_t, 64> DefaultFactoryRetryTable() {
  std::array<uint8_t, 64> t{};
  Generator g(kFactoryPurpose, 0);
  for (uint8_t& b : t) b = g.Next();
  return t;
}

size_t SeedTableSize(int type) {
  switch (type) {
    case 2:
      return 148;
    case 3:
      return 260;
    default:
      return 1036;
  }
}

std::vector<uint8_t> StoredSeedTable(int type) {
  std::vector<uint8_t> t(SeedTableSize(type), 0);
  if (type == 3) {
    // The short table carries one fixed pattern, no seeds of its own.
    std::fill(t.begin() + 4, t.end(), uint8_t{0xAA});
    return t;
  }
  // The heads of the two seed tables are fixed data the controllers were made with; the seeds
  // after them are generated.
  static constexpr std::array<uint8_t, 12> kType2Head = {0x64, 0x00, 0x00, 0x00, 0xE5, 0x6C,
                                                         0xB7, 0x8E, 0x74, 0xD5, 0xC8, 0xBB};
  static constexpr std::array<uint16_t, 4> kLongTableHead = {0x576A, 0x05E8, 0x629D, 0x45A3};
  size_t from = 4;
  if (type == 2) {
    std::copy(kType2Head.begin(), kType2Head.end(), t.begin());
    from = kType2Head.size();
  } else {
    // Stored with its 16-bit seeds little-endian: loading swaps them.
    for (uint16_t seed : kLongTableHead) {
      platform::PutLe16(&t[from], seed);
      from += 2;
    }
  }
  Generator g(kSeedPurpose, static_cast<uint32_t>(type));
  for (size_t i = from; i + 1 < t.size(); i += 2) {
    // A seed of zero would leave its data unscrambled.
    uint16_t seed = static_cast<uint16_t>(g.Next() << 8 | g.Next());
    if (seed == 0) seed = 1;
    platform::PutLe16(&t[i], seed);
  }
  return t;
}

}  // namespace ze
