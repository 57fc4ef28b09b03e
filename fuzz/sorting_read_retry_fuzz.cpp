// The read-retry table built from the host's answers to event 18: the register reads of kinds 3
// and 4 and the one-time-programmable images of the other kinds, with the copy check over each
// image. Input: byte 0 the kind, byte 1 the build flag (bit 0), byte 2 chip enables - 1 (two
// bits), byte 3 channels - 1 (one bit); then each answer: a byte that refuses it when 0xEE, and
// for a register its value, for an image a 16-bit length and that many bytes (the rest zeros).
// Invariants: a checked image's values are the first copy whose inverted partner balances it,
// with counts the image holds; a register build succeeds exactly when every read was answered and
// then holds one part per unit; an image build never counts more parts than units; two builds
// over the same answers leave the same table.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "retry/read_retry_table.h"

namespace {

struct Host {
  fuzz::Input input;
  bool refused = false;
  static int Answer(int code, void* data, void* context) {
    auto* host = static_cast<Host*>(context);
    FUZZ_CHECK(code == SORTING_EVENT_READ_RETRY);
    auto* record = static_cast<SortingReadRetryRecord*>(data);
    auto* out = static_cast<uint8_t*>(record->data);
    if (host->input.U8() == 0xEE) {
      host->refused = true;
      return 0;
    }
    if (record->mode == 0) {
      FUZZ_CHECK(record->length == sorting::rrtable::kRegisterReadBytes);
      out[0] = host->input.U8();
      return 1;
    }
    FUZZ_CHECK(record->length == sorting::rrtable::kOtpImageBytes);
    const std::span<const uint8_t> bytes = host->input.Take(host->input.U16() % 1100);
    std::memset(out, 0, record->length);
    std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), record->length));
    return 1;
  }
};

constexpr uint8_t kKinds[] = {0, 3, 4, 5, 7, 8, 12, 14, 15, 16, 17, 18, 19, 21, 22, 26, 30, 99};

void CheckImage(std::span<const uint8_t> bytes) {
  const std::vector<uint8_t> image(bytes.begin(), bytes.end());
  uint8_t sets = 0;
  uint8_t registers = 0;
  const std::vector<uint8_t> values = sorting::CheckedOtpValues(image, &sets, &registers);
  if (values.empty()) return;
  const size_t count = size_t{sets} * registers;
  FUZZ_CHECK(registers == 8 || registers == 10);
  FUZZ_CHECK(values.size() == count);
  FUZZ_CHECK(2 + 16 * count <= image.size());
  for (size_t copy = 0; copy < 8; ++copy) {
    const uint8_t* plain = image.data() + 2 + copy * 2 * count;
    bool passes = true;
    for (size_t i = 0; i < count; ++i) passes = passes && (plain[i] ^ plain[count + i]) == 0xFF;
    if (!passes) continue;
    FUZZ_CHECK(std::equal(values.begin(), values.end(), plain));
    return;
  }
  FUZZ_CHECK(!"values returned from an image no copy of which balances");
}

struct Built {
  bool ok = false;
  bool refused = false;
  std::vector<uint8_t> table;
};

Built Build(const uint8_t* data, size_t size, uint8_t kind, bool flag, uint8_t ces,
            uint8_t channels) {
  Host host{fuzz::Input(data, size)};
  sorting::CReadRetryTable table;
  table.Init(ces, channels, &Host::Answer, &host, nullptr);
  Built built;
  if (!table.SetKind(kind, flag) || table.GetTable() == nullptr) return built;
  built.ok = table.Build(table.GetTable(), flag);
  built.refused = host.refused;
  built.table.assign(table.GetTable(), table.GetTable() + sorting::rrtable::kTableBytes);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckImage({data, size});
  if (size < 4) return 0;
  const uint8_t kind = kKinds[data[0] % std::size(kKinds)];
  const bool flag = (data[1] & 1) != 0;
  const uint8_t ces = static_cast<uint8_t>(1 + (data[2] & 3));
  const uint8_t channels = static_cast<uint8_t>(1 + (data[3] & 1));
  const Built built = Build(data + 4, size - 4, kind, flag, ces, channels);
  if (built.table.empty()) return 0;
  const Built again = Build(data + 4, size - 4, kind, flag, ces, channels);
  FUZZ_CHECK(again.ok == built.ok && again.table == built.table);
  const uint8_t parts = built.table[sorting::rrtable::kUnitParts];
  if (kind == 3 || kind == 4) {
    FUZZ_CHECK(built.ok == !built.refused);
    if (built.ok) FUZZ_CHECK(parts == ces * channels);
  } else if (built.ok) {
    FUZZ_CHECK(parts <= ces * channels);
  }
  return 0;
}
