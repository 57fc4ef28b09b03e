/*
 * Works out where the copies of the firmware code lie and packs the ranges into the descriptor as
 * big-endian pairs. The rounding unit is settled first, then a range table is filled in one of two
 * ways, depending on the controller kind. The result is built locally and handed out only when
 * each range fits its fields, so `out` is unchanged on failure.
 */
#include "pages/prog_descriptor.h"

#include "pages/page_bytes.h"
#include "platform/byte_order.h"

namespace ze {

namespace {

// `unit` must not be 0: 12 rounded to a unit of 8 gives 16.
uint32_t RoundUpTo(uint32_t value, uint32_t unit) {
  return (value + unit - 1) / unit * unit;
}

struct Range {
  uint32_t start;
  uint32_t length;
};

}  // namespace

bool BuildProgDescriptor(const ProgInputs& in, std::array<uint8_t, kProgDescriptorSize>* out,
                         std::string* reason) {
  const bool kind11 = in.kind == ControllerKind::kZe170;
  uint32_t unit = in.unit;
  // Integer division turns a unit of 1 into 0, which the next check rejects.
  if (kind11 ? in.nftl_byte_133 != 0 : !in.force_one_plane) unit /= 2;
  if (unit == 0) {
    // A zero unit would round every range to nothing: the copies would overlap.
    SetPageReason(reason, "PROG: the sector unit is 0 (NFTL state byte 131 is " +
                              std::to_string(in.unit) + ")");
    return false;
  }

  Range ranges[8];
  size_t count;
  uint32_t first = in.page_size / 512u;
  if (kind11) {
    static constexpr uint32_t kLengths[8] = {4096, 6144, 8192, 8192, 6144, 6144, 6144, 6144};
    count = 8;
    uint32_t start = first;
    for (size_t i = 0; i < count; ++i) {
      ranges[i] = {start, kLengths[i]};
      // With page_size 16384 and unit 16, the first range starts at sector 32; its 8 sectors round
      // up to 16, so the second starts at 48.
      start += RoundUpTo(kLengths[i] / 512u, unit);
    }
  } else {
    count = 4;
    uint32_t step = RoundUpTo(in.firmware_length / 512u, unit);
    for (size_t i = 0; i < count; ++i) {
      ranges[i] = {first + static_cast<uint32_t>(i) * step, in.firmware_length};
    }
  }

  std::array<uint8_t, kProgDescriptorSize> d{};
  d[0] = 'P';
  d[1] = 'R';
  d[2] = 'O';
  d[3] = 'G';
  d[4] = 0x20;
  d[6] = static_cast<uint8_t>(count);
  d[7] = kind11 ? 2 : 1;
  for (size_t i = 0; i < count; ++i) {
    if (ranges[i].start > 0xFFFF || ranges[i].length > 0xFFFF) {
      SetPageReason(reason, "PROG: range " + std::to_string(i) + " (sector " +
                                std::to_string(ranges[i].start) + ", " +
                                std::to_string(ranges[i].length) +
                                " bytes) does not fit its 16-bit fields");
      return false;
    }
    // Eight pairs end exactly at byte 39; four end at byte 23 and leave the rest zero.
    platform::PutBe16(&d[8 + 4 * i], static_cast<uint16_t>(ranges[i].start));
    platform::PutBe16(&d[10 + 4 * i], static_cast<uint16_t>(ranges[i].length));
  }
  *out = d;
  return true;
}

}  // namespace ze
