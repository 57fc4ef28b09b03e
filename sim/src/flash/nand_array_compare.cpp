#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "nand_array.h"

namespace sim {

namespace {

// The segment holding raw byte `byte`, or ends.size() when it lies past the last.
size_t SegmentOf(std::span<const uint64_t> ends, uint64_t byte) {
  return static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), byte) - ends.begin());
}

// Bits set in each byte value.
constexpr std::array<uint8_t, 256> kBitsSet = [] {
  std::array<uint8_t, 256> counts{};
  for (int value = 0; value < 256; ++value)
    counts[value] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(value)));
  return counts;
}();

}  // namespace

NandOutcome NandArray::CompareWithPattern(const NandPageAddress& page, const PageRecipe& expected,
                                          std::span<const uint64_t> ends,
                                          std::span<uint32_t> bits) {
  const uint64_t raw_size = layout_.raw_page_size;
  const std::vector<uint8_t>* pattern = PatternOf(expected.pattern);
  if (pattern == nullptr) {
    fault_ = "pattern " + std::to_string(expected.pattern) + " is not kept in " + folder_;
    return NandOutcome::kStorageFault;
  }
  const size_t segments = std::min(ends.size(), bits.size());
  ends = ends.first(segments);
  if (InArray(page.block) && page.page < flash_.pages_per_block && !IsFactoryBad(page.block)) {
    NandBlockFile* file = BlockOf(page.block);
    if (file == nullptr) return NandOutcome::kStorageFault;
    if (file->RecipeOf(page.page) == expected) {
      counters_->Add(NandTotal::kReads, 1);
      Account(nand_.timing.read_us, raw_size);
      // The same bits ApplyBitErrors flips on a raw read.
      for (const NandBitErrors& errors : nand_.bit_errors) {
        if (errors.page != page || errors.bits == 0) continue;
        const uint64_t start = uint64_t{errors.codeword} * nand_.codeword_size;
        if (start >= raw_size) continue;
        const uint64_t span_bits = std::min<uint64_t>(nand_.codeword_size, raw_size - start) * 8;
        const uint64_t stride = span_bits / errors.bits;
        for (uint64_t k = 0; k < errors.bits; ++k) {
          const uint64_t byte = (start * 8 + k * stride + stride / 2) / 8;
          const size_t segment = SegmentOf(ends, byte);
          if (segment < segments) ++bits[segment];
        }
      }
      for (uint64_t byte : BadColumnsOf(page.block)) {
        const size_t segment = SegmentOf(ends, byte);
        if (segment < segments) ++bits[segment];  // one inverted bit a bad column
      }
      return NandOutcome::kDone;
    }
  }
  // Anything else (erased, host data, another pattern, a bad block): compare the bytes.
  std::vector<uint8_t> cells(raw_size);
  std::vector<uint32_t> failed;
  const NandOutcome read = Read(page, 0, true, cells, &failed);
  if (read != NandOutcome::kDone) return read;
  const std::vector<uint8_t>& bytes = *pattern;
  if (bytes.empty()) {
    fault_ = "pattern " + std::to_string(expected.pattern) + " is empty in " + folder_;
    return NandOutcome::kStorageFault;
  }
  // One pass in step with the pattern and the segments: a bad block compares every byte of
  // every page, so no division or search per byte.
  size_t want = static_cast<size_t>(expected.offset % bytes.size());
  size_t segment = 0;
  for (uint64_t at = 0; at < raw_size; ++at) {
    while (segment < segments && ends[segment] <= at) ++segment;
    const uint8_t differing = cells[at] ^ bytes[want];
    if (++want == bytes.size()) want = 0;
    if (differing != 0 && segment < segments) bits[segment] += kBitsSet[differing];
  }
  return NandOutcome::kDone;
}

}  // namespace sim
