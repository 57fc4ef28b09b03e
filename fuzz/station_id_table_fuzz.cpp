// The flash ID table a drive answers (channels C, chip enables E and ID length L in its head,
// then E bytes and the IDs) and the chip-enable maps built from it, for any table size, channel
// and chip enable. Invariants: an ID read is 2 x L upper-case hex digits of bytes inside the
// table; a reference ID is one of the table's IDs; every map, built or refused, holds each of
// the eight slots exactly once in its nibbles.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/device/vendor_cmd_device.h"

namespace {

using station::CVendorCmdDevice;

bool HoldsEverySlotOnce(const station::ChipEnableMap& map) {
  unsigned seen = 0;
  for (uint8_t pair : map) seen |= 1u << (pair & 0x0F) | 1u << (pair >> 4);
  return seen == 0xFF;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t channel = input.U8() % 10;
  const uint8_t chip_enable = input.U8() % 10;
  const bool short_table = input.U8() == 0x5A;
  std::span<const uint8_t> bytes = input.Rest();
  std::vector<uint8_t> table(bytes.begin(), bytes.end());
  table.resize(short_table ? std::min<size_t>(table.size(), station::kIdTableLength - 1)
                           : std::max<size_t>(table.size(), station::kIdTableLength),
               0);

  std::string id;
  if (CVendorCmdDevice::FormatChipId(&table, channel, chip_enable, &id)) {
    FUZZ_CHECK(table.size() >= station::kIdTableLength);
    const size_t c = table[0], e = table[1], l = table[2];
    FUZZ_CHECK(channel < c && chip_enable < e);
    const size_t start = 3 + e + (size_t{chip_enable} * c + channel) * l;
    FUZZ_CHECK(start + l <= table.size());
    FUZZ_CHECK(id == Hex(table.data() + start, l));
  }
  std::string reference;
  if (CVendorCmdDevice::FindReferenceId(&table, &reference)) {
    FUZZ_CHECK(reference.size() == 2u * table[2]);
    FUZZ_CHECK(reference != std::string(reference.size(), '0'));
  }
  if (CVendorCmdDevice::FindReferenceIdInChannel(&table, channel, &reference)) {
    std::string same;
    bool listed = false;
    for (int e = 0; e < table[1] && !listed; ++e) {
      listed = CVendorCmdDevice::FormatChipId(&table, channel, static_cast<uint8_t>(e), &same) &&
               same == reference;
    }
    FUZZ_CHECK(listed);
  }
  station::ChipEnableMap map{};
  CVendorCmdDevice::BuildChipEnableMap(&table, channel, &map);
  FUZZ_CHECK(HoldsEverySlotOnce(map));
  CVendorCmdDevice::BuildChannelChipEnableMap(&table, channel, &map);
  FUZZ_CHECK(HoldsEverySlotOnce(map));
  return 0;
}
