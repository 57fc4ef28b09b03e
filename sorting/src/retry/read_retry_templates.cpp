#include "retry/read_retry_templates.h"

#include <cstddef>

namespace sorting {

namespace {

// What a template holds: its register addresses and the first unit's register sets, each value
// the register's start less the set number times its step (8-bit, wrapping). Set 0 is the
// default read level. Kinds 3, 4, 17, 18 and 21 replace the unit parts with what the chips hold.
struct TemplateShape {
  uint8_t registers;
  uint8_t sets;
  std::array<uint8_t, rrtable::kMaxRegisterAddresses> addresses;
  std::array<uint8_t, rrtable::kMaxRegisterAddresses> steps;
};

constexpr TemplateShape kShapes[kTemplateCount] = {
    // A, B: the 26 nm parts read their four offset registers (the first differs).
    {4, rrtable::kRegisterSetCount, {0xAC, 0xAD, 0xAE, 0xAF}, {0, 0, 0, 0}},
    {4, rrtable::kRegisterSetCount, {0xA7, 0xAD, 0xAE, 0xAF}, {0, 0, 0, 0}},
    // C
    {4, 7, {0x04, 0x05, 0x06, 0x07}, {0x04, 0x08, 0x0C, 0x10}},
    // D
    {4, 15, {0x10, 0x11, 0x12, 0x13}, {0x02, 0x04, 0x04, 0x06}},
    // E
    {8, 7, {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}, {2, 3, 4, 5, 6, 7, 8, 9}},
    // F
    {2, 8, {0x89, 0x8A}, {0x05, 0x0A}},
    // G
    {4, 11, {0xB0, 0xB1, 0xB2, 0xB3}, {0x03, 0x03, 0x06, 0x06}},
    // H, I: read from the one-time-programmable area; the template keeps the addresses.
    {8, 14, {0xCC, 0xBF, 0xAA, 0xAB, 0xCD, 0xAD, 0xAE, 0xAF}, {0}},
    {8, 14, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}, {0}},
    // J
    {5, 10, {0x20, 0x21, 0x22, 0x23, 0x24}, {0x01, 0x02, 0x03, 0x04, 0x05}},
    // K
    {4, 6, {0x50, 0x51, 0x52, 0x53}, {0x07, 0x07, 0x0E, 0x0E}},
};

constexpr ReadRetryTemplate MakeTemplate(uint8_t id) {
  const TemplateShape& shape = kShapes[id - 1];
  ReadRetryTemplate t{};
  t[rrtable::kTemplateId] = id;
  t[rrtable::kRegistersPerSet] = shape.registers;
  t[rrtable::kSetCount] = shape.sets;
  t[rrtable::kUnitParts] = 1;
  t[rrtable::kChannels] = 0;
  for (size_t r = 0; r < shape.registers; ++r)
    t[rrtable::kRegisterAddresses + r] = shape.addresses[r];
  t[rrtable::kDataOffset] = static_cast<uint8_t>(rrtable::kTemplateDataOffset >> 8);
  t[rrtable::kDataOffset + 1] = static_cast<uint8_t>(rrtable::kTemplateDataOffset & 0xFF);
  for (size_t set = 0; set < shape.sets; ++set) {
    for (size_t r = 0; r < shape.registers; ++r) {
      t[rrtable::kTemplateDataOffset + set * shape.registers + r] =
          static_cast<uint8_t>(0u - set * shape.steps[r]);
    }
  }
  return t;
}

constexpr std::array<ReadRetryTemplate, kTemplateCount> MakeTemplates() {
  std::array<ReadRetryTemplate, kTemplateCount> all{};
  for (uint8_t id = 1; id <= kTemplateCount; ++id) all[id - 1] = MakeTemplate(id);
  return all;
}

constexpr std::array<ReadRetryTemplate, kTemplateCount> kTemplates = MakeTemplates();

static_assert(kTemplates[0][rrtable::kDataOffset + 1] == rrtable::kTemplateDataOffset,
              "unit parts start after the header");
static_assert(rrtable::kTemplateDataOffset >=
                  rrtable::kRegisterAddresses + rrtable::kMaxRegisterAddresses + 2,
              "the header ends before the first unit part");

}  // namespace

const ReadRetryTemplate& ReadRetryTemplateOf(uint8_t id) {
  return kTemplates[id - 1];
}

}  // namespace sorting
