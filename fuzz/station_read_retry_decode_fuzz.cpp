// The host's decoding of the read-retry table a Hynix flash keeps in its one-time-programmable
// area, fed what a drive could read from it. Byte 0 picks the flash's read-retry type (0x11, 0x12,
// 0x15 or any other), bytes 1..2 the output room; the rest is the raw table.
// Invariants: nothing is written past the room; a decoded table is its values followed by their
// inverses; type 0x15 gives 8 sets of 4 and every value bit is held by a majority of the copies or,
// tied, by their inverses; types 0x11/0x12 give 8 sets of 8 whose values each come from a copy
// that matches its inverse or from the default table, or no table and nothing written.
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/port/read_retry_decode.h"

namespace {

using station::port::kRetryCopies;
using station::port::kRetryHead;
using station::port::kRetryValues;
using station::port::kWideRetryHead;
using station::port::kWideRetryValues;

constexpr uint8_t kUnwritten = 0xA5;

void CheckInverses(const std::vector<uint8_t>& out, size_t values) {
  for (size_t i = 0; i < values; ++i) {
    FUZZ_CHECK(static_cast<uint8_t>(out[i] ^ out[values + i]) == 0xFF);
  }
}

void CheckWide(std::span<const uint8_t> raw, const std::vector<uint8_t>& out) {
  for (size_t i = 0; i < kWideRetryValues; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      int set = 0;
      int inverse_set = 0;
      for (size_t copy = 0; copy < 8; ++copy) {
        set += (raw[kWideRetryHead + copy * 64 + i] >> bit) & 1;
        inverse_set += (raw[kWideRetryHead + copy * 64 + 32 + i] >> bit) & 1;
      }
      const int decoded = (out[i] >> bit) & 1;
      if (set != 4) {
        FUZZ_CHECK(decoded == (set >= 5 ? 1 : 0));
      } else {
        FUZZ_CHECK(inverse_set != 4);
        FUZZ_CHECK(decoded == (inverse_set <= 3 ? 1 : 0));
      }
    }
  }
}

void CheckCopies(std::span<const uint8_t> raw, const std::vector<uint8_t>& out) {
  for (size_t i = 0; i < kRetryValues; ++i) {
    bool from_copy = false;
    for (size_t copy = 0; copy < kRetryCopies && !from_copy; ++copy) {
      const uint8_t* at = raw.data() + kRetryHead + copy * 2 * kRetryValues;
      if (static_cast<uint8_t>(at[i] ^ at[kRetryValues + i]) != 0xFF) continue;
      FUZZ_CHECK(out[i] == at[i]);  // the first valid copy
      from_copy = true;
    }
    if (!from_copy) FUZZ_CHECK(out[i] == station::port::DefaultRetryTable()[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t pick = input.U8();
  const uint8_t type = pick % 4 == 0   ? station::port::kRetryTypeAlpha
                       : pick % 4 == 1 ? station::port::kRetryTypeBeta
                       : pick % 4 == 2 ? station::port::kRetryTypeWide
                                       : pick;
  const size_t room = input.U16() % 300;
  const std::span<const uint8_t> raw = input.Rest();
  // The raw bytes in a buffer of their own size, so a read past them is caught.
  const std::vector<uint8_t> bytes(raw.begin(), raw.end());
  std::vector<uint8_t> out(room, kUnwritten);
  uint8_t sets = 0xEE;
  uint8_t registers = 0xEE;
  const bool ok = station::port::DecodeReadRetryTable(type, bytes.data(), bytes.size(), &sets,
                                                      &registers, out.data(), out.size());
  if (!ok) return 0;
  if (type == station::port::kRetryTypeWide) {
    FUZZ_CHECK(sets == 8 && registers == 4);
    CheckInverses(out, kWideRetryValues);
    CheckWide(raw, out);
    return 0;
  }
  FUZZ_CHECK(type == station::port::kRetryTypeAlpha || type == station::port::kRetryTypeBeta);
  if (sets == 0) {
    FUZZ_CHECK(registers == 0);
    for (uint8_t b : out) FUZZ_CHECK(b == kUnwritten);
    return 0;
  }
  FUZZ_CHECK(sets == 8 && registers == 8);
  CheckInverses(out, kRetryValues);
  CheckCopies(raw, out);
  return 0;
}
