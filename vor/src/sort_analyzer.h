#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bit_map.h"
#include "vor_api.h"

namespace vor {

struct VorCluster {
  BitMap page_map;
  BitMap block_map;
  uint32_t good_pages = 0;
  uint32_t block_count = 0;
  uint8_t run_start = 0;
  uint8_t run_length = 0;
  uint8_t run_rule = 0;
  VorSectorRecord sector{};
  uint8_t mode_flags = 0;
  uint8_t run_width = 0;
  uint8_t plane_mode = 0;
  uint8_t plane_parity = 0;
  uint32_t lost_pages = 0;
  uint32_t block_bits = 0;
  uint32_t page_bits = 0;
};

struct AnalyzerSettings {
  uint32_t total_blocks = 0;
  uint32_t pages_per_block = 0;
  uint32_t run_width = 0;
  uint32_t cluster_mode = 0;
  uint8_t mode_byte = 0;
  uint32_t min_cluster_size = 0;
  uint32_t min_good_pages = 16;
  uint8_t run_rule = 4;
  uint32_t group_page_kind = 0;
  uint32_t mode_mask = 0;
  uint32_t code_words_per_page = 0;
  SortingLogEventFunction event = nullptr;
  void* context = nullptr;
};

// The longest run of clear bits in the first `width` bits of `map` (first on ties); with a run
// rule of 0 set bits do not end runs. Mode-byte bit 0 cuts the length by the even-run rule.
struct Run {
  uint8_t start = 0;
  uint8_t length = 0;
};
Run LongestRun(const uint8_t* map, uint32_t width, uint8_t run_rule, uint8_t mode_byte);
// 7 -> 4, 6 -> 4, 3 -> 2: even, and a multiple of 4 when bit 2 is set.
uint32_t EvenRunLength(uint32_t length);

// Groups the blocks of one unit (or the pages of one block) into clusters of equal usable maps.
class CSortAnalyzer {
 public:
  // Throws std::invalid_argument for settings outside the supported range.
  explicit CSortAnalyzer(const AnalyzerSettings& settings);
  ~CSortAnalyzer();
  CSortAnalyzer(const CSortAnalyzer&) = delete;
  CSortAnalyzer& operator=(const CSortAnalyzer&) = delete;

  void InsertBlock(uint32_t block, const uint8_t* page_map, const VorSectorRecord* sector,
                   uint8_t plane_mode);
  // Merge passes and the choice of the four best; fills `output` (VOR_OUTPUT_RECORD_BYTES) when
  // given and the summary or sector result.
  void Analyse(void* summary, uint8_t* output);
  int Analyse104(uint8_t* output, uint8_t* result, uint8_t* group_bytes);
  void AnalyseSmt(VorSectorRecord* result);
  // Tries to merge B into A with the allowed difference; true when merged.
  bool TryMerge(VorCluster& a, VorCluster& b, uint32_t allowed_difference);

  const std::vector<VorCluster>& clusters() const { return clusters_; }
  std::vector<VorCluster>& clusters() { return clusters_; }
  const AnalyzerSettings& settings() const { return s_; }
  uint32_t inserted() const { return inserted_; }
  // Indices of the up to four best clusters by score, best first.
  std::vector<size_t> BestFour() const;
  static uint64_t Score(const VorCluster& c);

 private:
  void Recount(VorCluster& c) const;
  void MarkPairedPages(uint8_t* map) const;
  void RunPasses();
  std::vector<size_t> ChooseClusters();

  AnalyzerSettings s_;
  std::vector<VorCluster> clusters_;
  void* plm_ = nullptr;
  std::array<std::vector<uint16_t>, 3> groups_;
  uint32_t inserted_ = 0;
};

}  // namespace vor
