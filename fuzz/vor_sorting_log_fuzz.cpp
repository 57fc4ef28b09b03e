// The sorting log fed what the drive reports for one unit: Get Result buffers in record modes 16,
// 32, 64 and 128 at any offset, and the erase-fail map, over any geometry the log accepts.
// Invariants: nothing is written past the caller's result record, the images' block counts add
// up to the unit with at most four groups, and two logs given the same input write the same
// result record.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "sorting_log.h"
#include "table_image.h"
#include "vor_api.h"

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

struct Chunk {
  int offset;
  int count;
  std::vector<uint8_t> data;
};

struct Feed {
  vor::LogSettings settings;
  std::vector<Chunk> chunks;
  std::vector<uint8_t> erase_fail;
};

int Event(int code, void* record, void* context) {
  const uint8_t answer = *static_cast<const uint8_t*>(context);
  if (code == 1) *static_cast<uint8_t*>(record) = answer & 1;
  return (answer & 2) != 0 ? 1 : 0;
}

std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 120;
  t.tm_mday = 1;
  return t;
}

// The 103 image's header: big-endian unit, good and bad block counts, then the group count.
void CheckImage103(const uint8_t* image, uint32_t blocks) {
  FUZZ_CHECK(platform::GetBe16(image + 10) == static_cast<uint16_t>(blocks));
  FUZZ_CHECK(platform::GetBe16(image + 12) <= blocks);
  FUZZ_CHECK(platform::GetBe16(image + 12) + platform::GetBe16(image + 14) == blocks);
  FUZZ_CHECK(image[25] <= 4);
}

std::vector<uint8_t> Run(const Feed& f, uint8_t answer) {
  vor::CSortingLog log(f.settings);
  log.RegisterEventFunction(Event, &answer);
  const std::string program = fuzz::Scratch::Get().Folder("vor_sorting_log");
  FUZZ_CHECK(log.CreateLogFile("C:FUZZ", program, FixedTime()));
  const int per_buffer = log.SupportLength(f.settings.unit);
  FUZZ_CHECK(per_buffer >= 0 && per_buffer <= 0xFFFF);
  for (const Chunk& c : f.chunks) {
    const int taken = log.AllBlock(c.data.data(), c.offset, c.count);
    FUZZ_CHECK(taken == 0 || taken == 1);
  }
  FUZZ_CHECK(log.EraseFailBmt(f.erase_fail.data()) == 1);
  FUZZ_CHECK(log.Cluster(0) == 1);
  FUZZ_CHECK(log.Cluster(1) == 1);
  FUZZ_CHECK(log.Cluster(2) == 0);

  const uint32_t blocks = f.settings.geometry.total_blocks;
  const size_t bytes = VOR_RESULT_RECORD_BYTES(blocks, f.settings.geometry.pages_per_block);
  std::vector<uint8_t> result(bytes + kGuardBytes, kGuard);
  const int analysed = log.Analyse(result.data());
  FUZZ_CHECK(analysed == 0 || analysed == 1);
  FUZZ_CHECK(std::all_of(result.begin() + static_cast<std::ptrdiff_t>(bytes), result.end(),
                         [](uint8_t b) { return b == kGuard; }));
  result.resize(bytes);
  if (analysed == 1 && blocks < VOR_LARGE_UNIT_BLOCKS) {
    CheckImage103(result.data(), blocks);
    CheckImage103(result.data() + vor::table::kImage2pOffset, blocks);
  }
  for (const auto* histogram :
       {&log.code_word_histogram(), &log.page_histogram(), &log.block_histogram()})
    FUZZ_CHECK(histogram->size() == std::max<size_t>(f.settings.geometry.error_levels, 1));
  result.push_back(static_cast<uint8_t>(analysed));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.U8();
  vor::LogSettings s;
  SortingLogGeometry& g = s.geometry;
  const uint16_t blocks = in.U16();
  // Large units (16,384 blocks on; slow, so one input in eight) take the large layouts; the rest
  // stay small enough to run fast.
  g.total_blocks = static_cast<uint16_t>(
      (flags & 0x31) == 0x31 ? VOR_LARGE_UNIT_BLOCKS + blocks % 64u : 1u + blocks % 2048u);
  g.pages_per_block = static_cast<uint16_t>(1u + in.U8());
  g.sectors_per_page = in.U8();
  g.page_bytes = g.sectors_per_page * 512u;
  g.code_words_per_page = static_cast<uint8_t>(in.U8() % 40u);
  g.ecc_value = in.U8();
  g.buffer_bytes = in.U16();
  g.error_levels = static_cast<uint8_t>(in.U8() % 32u);
  g.must_be_one = 1;
  g.pinf_pages = in.U16();
  // Log files cost time per input: only some inputs write them.
  s.log_mask = (flags & 2) != 0 ? in.U8() : 0u;
  const uint8_t modes[4] = {16, 32, 64, 128};
  const uint8_t mode = in.U8();
  s.unit.record_mode = (flags & 4) != 0 ? mode : modes[mode & 3];
  s.unit.error_threshold = in.U8();
  s.unit.first_block = static_cast<uint16_t>(in.U16() % (g.total_blocks + 8u));
  s.unit.max_blocks = in.U16();
  s.group_page_kind = static_cast<uint8_t>(in.U8() % 4u);
  s.analysis_mode_mask = in.U8();
  s.code_word_mode = in.U8() & 1u;
  s.min_cluster_size = in.U8() % 8u;
  const uint8_t answer = in.U8();

  Feed f;
  f.settings = s;
  // The record size the log derives for the mode, so that each chunk holds whole records.
  const uint32_t pages = g.pages_per_block, cw = g.code_words_per_page;
  size_t record = 0;
  switch (s.unit.record_mode) {
    case 32:
      record = (pages + 7) / 8;
      break;
    case 64:
      record = (cw + 7) / 8 * size_t{pages};
      break;
    case 128:
      record = size_t{cw} * pages;
      break;
    default:
      record = 1;
      break;
  }
  int offset = 0;
  for (unsigned n = in.U8() % 8u; n > 0 && !in.Rest().empty(); --n) {
    Chunk c;
    const uint8_t how = in.U8();
    c.count = 1 + (how & 0x3F);
    // Mostly in order; some chunks jump to an offset of their own.
    c.offset = (how & 0x80) != 0 ? in.U16() : offset;
    offset = c.offset + c.count;
    const size_t bytes =
        s.unit.record_mode == 16 ? (static_cast<size_t>(c.count) + 7) / 8 : c.count * record;
    c.data.assign(bytes, 0);
    const auto given = in.Take(bytes);
    std::copy(given.begin(), given.end(), c.data.begin());
    f.chunks.push_back(std::move(c));
  }
  f.erase_fail.assign((g.total_blocks + 7u) / 8u, 0);
  const auto map = in.Take(f.erase_fail.size());
  std::copy(map.begin(), map.end(), f.erase_fail.begin());

  const std::vector<uint8_t> first = Run(f, answer);
  FUZZ_CHECK(Run(f, answer) == first);
  return 0;
}
