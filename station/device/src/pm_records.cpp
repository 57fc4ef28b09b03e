/*
 * Converts between in-memory PM structures and the byte layouts exchanged with the drive, with
 * 32-bit numbers in big-endian order. The writers do not check the output buffer, so the caller
 * must provide enough room.
 */
#include <algorithm>

#include "platform/byte_order.h"
#include "station/device/pm_records.h"

namespace station {

namespace {

constexpr uint8_t kPmTextKind = 3;
constexpr uint8_t kPmTextScramble = 0x5A;

}  // namespace

// Holds the text twice: first scrambled, then plain. Longer text is cut and shorter text
// zero-padded; a null text counts as all zeros.
PmTextRecord BuildPmTextRecord(const uint8_t* text, size_t length) {
  PmTextRecord record{};
  record[0] = static_cast<uint8_t>(kPmTextRecordLength);
  record[1] = kPmTextKind;
  std::array<uint8_t, kPmTextLength> plain{};
  if (text != nullptr) std::copy_n(text, std::min(length, kPmTextLength), plain.begin());
  for (size_t i = 0; i < kPmTextLength; ++i) {
    // The mask grows with the position: 'A' (0x41) becomes 0x1B at index 0 and 0x1A at index 1.
    record[2 + i] = static_cast<uint8_t>(plain[i] ^ (kPmTextScramble + i));
    record[2 + kPmTextLength + i] = plain[i];
  }
  return record;
}

PmTableReply ParsePmTableReply(const std::array<uint8_t, 12>& reply) {
  return {platform::GetBe32(reply.data()), platform::GetBe32(reply.data() + 4),
          platform::GetBe32(reply.data() + 8)};
}

// Needs count * sizeof(PmEntry) bytes. Fields are placed one by one because start and size change
// their byte order.
void PutPmEntriesBe(const PmEntry* entries, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i, out += sizeof(PmEntry)) {
    platform::PutBe32(out, entries[i].start);
    platform::PutBe32(out + 4, entries[i].size);
    out[8] = entries[i].type;
    std::copy(entries[i].name.begin(), entries[i].name.end(), out + 9);
  }
}

void PutPmHeaderBe(const PmHeader& header, uint8_t* out) {
  std::copy(header.magic.begin(), header.magic.end(), out);
  platform::PutBe32(out + 4, header.total);
  out[8] = header.zero;
  out[9] = header.last_index;
  std::copy(header.reserved.begin(), header.reserved.end(), out + 10);
}

}  // namespace station
