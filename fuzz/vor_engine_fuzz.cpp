// The analysis engine through its exports, fed block records as the drive reports them: any
// geometry the engine accepts, any page maps and sector records, blocks in and out of range.
// Invariants: nothing is written past the caller's output and result records, cluster maps stay
// within the unit, and two engines given the same blocks produce the same records.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "vor_api.h"

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

struct Geometry {
  uint32_t blocks, pages, run_width, cluster_mode, mode_byte, min_cluster, min_good, run_rule,
      group_kind, mode_mask, code_words;
};

struct Insert {
  uint32_t block;
  std::vector<uint8_t> page_map;
  VorSectorRecord sector;
  uint32_t plane_mode;
};

// A record the caller allocated with guard bytes after it.
class Guarded {
 public:
  Guarded(size_t size, uint8_t fill) : size_(size), bytes_(size + kGuardBytes, kGuard) {
    std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size), fill);
  }
  uint8_t* data() { return bytes_.data(); }
  bool Intact() const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.end(),
                       [](uint8_t b) { return b == kGuard; });
  }
  std::vector<uint8_t> Record() const {
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_)};
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

int Event(int code, void* record, void*) {
  if (code == 1) *static_cast<uint8_t*>(record) = 0;
  return 1;
}

size_t Bytes(uint32_t bits) {
  return (static_cast<size_t>(bits) + 7) / 8;
}
bool Bit(const uint8_t* map, uint32_t n) {
  return (map[n / 8] >> (n % 8) & 1) != 0;
}
uint32_t Good(const uint8_t* map, uint32_t bits) {
  uint32_t good = 0;
  for (uint32_t n = 0; n < bits; ++n) good += Bit(map, n) ? 0 : 1;
  return good;
}

struct Outcome {
  int clusters = 0;
  int groups = 0;
  std::vector<uint8_t> capacity, result, output, unmapped;
  VorAnalyseSummary summary{};
};

// Cluster maps cover the unit and no more: a member bit or a usable page past the counts would
// be read as a block or a page that does not exist.
void CheckClusters(VOR_HANDLE engine, const Geometry& g, size_t inserts) {
  const int count = VORGetClusterCount(engine);
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= inserts);
  for (int i = 0; i < count; ++i) {
    const uint8_t* pages = nullptr;
    const uint8_t* blocks = nullptr;
    FUZZ_CHECK(VORGetClusterPMT(engine, i, &pages) == 0 && pages != nullptr);
    FUZZ_CHECK(VORGetClusterBMT(engine, i, &blocks) == 0 && blocks != nullptr);
    for (uint32_t b = g.blocks; b < Bytes(g.blocks) * 8; ++b) FUZZ_CHECK(Bit(blocks, b));
    FUZZ_CHECK(Good(blocks, g.blocks) <= inserts);
    FUZZ_CHECK(Good(pages, g.pages) <= g.pages);
  }
  const uint8_t* none = nullptr;
  FUZZ_CHECK(VORGetClusterPMT(engine, count, &none) == -1);
  FUZZ_CHECK(VORGetClusterBMT(engine, -1, &none) == -1);
}

Outcome Run(const Geometry& g, const std::vector<Insert>& inserts) {
  Outcome o;
  VOR_HANDLE engine = VORInitialize(g.blocks, g.pages, g.run_width, g.cluster_mode, g.mode_byte,
                                    g.min_cluster, g.min_good, g.run_rule, g.group_kind,
                                    g.mode_mask, g.code_words, Event, nullptr);
  if (engine == nullptr) {
    o.clusters = -1;
    return o;
  }
  for (const Insert& in : inserts)
    FUZZ_CHECK(VORInsertBlock(engine, in.block, in.page_map.data(), &in.sector, in.plane_mode) ==
               0);
  CheckClusters(engine, g, inserts.size());

  const bool words = g.cluster_mode == 64 || g.cluster_mode == 128;
  Guarded capacity(VOR_OUTPUT_RECORD_BYTES, 0);
  Guarded result(VOR_RESULT_RECORD_BYTES(g.blocks, g.pages), 0xEE);
  o.groups = -1;
  FUZZ_CHECK(VORAnalyse104(engine, capacity.data(), result.data(), &o.groups) == 1);
  FUZZ_CHECK(capacity.Intact());
  FUZZ_CHECK(result.Intact());
  FUZZ_CHECK(o.groups >= 0 && o.groups <= 4);
  // The capacity record's used-block map holds the groups' members only.
  for (uint32_t b = 0; b < g.blocks; ++b) {
    if (Bit(capacity.data(), b)) continue;
    bool member = false;
    for (int k = 0; k < o.groups && !member; ++k)
      member = !Bit(capacity.data() + VOR_CAPACITY_MAP_BYTES * static_cast<size_t>(k + 1), b);
    FUZZ_CHECK(member);
  }

  Guarded output(VOR_OUTPUT_RECORD_BYTES, 0xFF);
  Guarded unmapped(Bytes(g.blocks), 0xFF);
  if (words) {
    // A code-word engine writes one sector record into the summary.
    Guarded sector(sizeof(VorSectorRecord), 0);
    FUZZ_CHECK(VORAnalyse(engine, sector.data(), output.data()) == 1);
    FUZZ_CHECK(sector.Intact());
    std::memcpy(&o.summary, sector.data(), sizeof(VorSectorRecord));
  } else {
    o.summary.unmapped_blocks = unmapped.data();
    FUZZ_CHECK(VORAnalyse(engine, &o.summary, output.data()) == 1);
    FUZZ_CHECK(o.summary.chosen_clusters <= 4);
    o.summary.unmapped_blocks = nullptr;
  }
  FUZZ_CHECK(output.Intact());
  FUZZ_CHECK(unmapped.Intact());
  CheckClusters(engine, g, inserts.size());
  o.clusters = VORGetClusterCount(engine);
  FUZZ_CHECK(VORDestroy(engine) == 1);
  FUZZ_CHECK(VORDestroy(engine) == 0);
  FUZZ_CHECK(VORGetClusterCount(engine) == -1);
  o.capacity = capacity.Record();
  o.result = result.Record();
  o.output = output.Record();
  o.unmapped = unmapped.Record();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.U8();
  Geometry g{};
  // Large units (16,384 blocks on; slow, so one input in eight) take other layouts; the rest stay
  // small enough to run fast.
  const uint16_t blocks = in.U16();
  g.blocks = (flags & 0x31) == 0x31 ? VOR_LARGE_UNIT_BLOCKS + blocks % 64u : 1u + blocks % 2048u;
  const uint16_t pages = in.U16();
  g.pages = (flags & 2) != 0 ? pages : 1u + pages % 256u;
  const uint8_t modes[4] = {32, 64, 128, 0};
  const uint8_t mode = in.U8();
  g.cluster_mode = (mode & 3) == 3 ? mode : modes[mode & 3];
  g.run_width = in.U8();
  g.mode_byte = in.U8();
  g.min_cluster = in.U8() % 8u;
  g.min_good = in.U8() % 64u;
  g.run_rule = in.U8() % 5u;
  g.group_kind = in.U8() % 8u;
  g.mode_mask = in.U8();
  g.code_words = in.U8() % 33u;

  const size_t map_bytes = Bytes(g.pages);
  std::vector<Insert> inserts;
  for (unsigned n = in.U8(); n > 0 && !in.Rest().empty(); --n) {
    Insert i{};
    i.block = in.U16() % (g.blocks + 2u);
    i.sector.good_code_words = in.U8();
    i.sector.first_code_word = in.U8();
    i.sector.spare_position = in.U8();
    i.sector.code_word_mask = in.U32();
    i.plane_mode = in.U8() & 1u;
    // Short maps are padded with usable pages; one record may repeat for a run of blocks.
    i.page_map.assign(map_bytes, 0);
    const auto map = in.Take(std::min<size_t>(map_bytes, in.U8()));
    std::copy(map.begin(), map.end(), i.page_map.begin());
    const unsigned repeat = in.U8() % 16u;
    for (unsigned r = 0; r <= repeat; ++r) {
      inserts.push_back(i);
      i.block = (i.block + 1) % (g.blocks + 2u);
    }
  }

  const Outcome first = Run(g, inserts);
  const bool accepted = g.pages >= 1 && g.pages <= VOR_MAX_PAGES_PER_BLOCK;
  FUZZ_CHECK((first.clusters >= 0) == accepted || g.group_kind != 0);
  if (first.clusters < 0) return 0;
  const Outcome second = Run(g, inserts);
  FUZZ_CHECK(second.clusters == first.clusters);
  FUZZ_CHECK(second.groups == first.groups);
  FUZZ_CHECK(second.capacity == first.capacity);
  FUZZ_CHECK(second.result == first.result);
  FUZZ_CHECK(second.output == first.output);
  FUZZ_CHECK(second.unmapped == first.unmapped);
  FUZZ_CHECK(std::memcmp(&second.summary, &first.summary, sizeof first.summary) == 0);
  return 0;
}
