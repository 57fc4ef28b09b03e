/*
 * Sorts a unit's blocks into clusters that share a page map, merges clusters where that gains
 * capacity, and reports up to four of them. InsertBlock fills clusters_ and has to run for the
 * blocks before an analysis. Analyse and AnalyseSmt then call RunPasses, which merges in place
 * through TryMerge, while Analyse104 groups the clusters as they stand. The analyses work on the
 * shared list itself, so an earlier one changes what a later one sees. In the maps a set bit means
 * a bad page or a block that is not a member.
 */
#include "sort_analyzer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "plm.h"

namespace vor {

namespace {

constexpr size_t kGroupEntries = 256;

// True when the mask leaves at least `good` of the page's code words in use.
bool MaskFits(const VorSectorRecord& r, uint32_t code_words) {
  // Zero code words is taken as the full 32 bits. With 16 code words and mask 0xFFFFFF00, bits 0
  // to 7 are in use, so a record asking for up to 8 fits.
  const uint32_t width = std::min<uint32_t>(code_words == 0 ? 32 : code_words, 32);
  uint32_t in_use = 0;
  for (uint32_t n = 0; n < width; ++n) in_use += (r.code_word_mask >> n & 1) ? 0 : 1;
  return in_use >= r.good_code_words;
}

}  // namespace

// Drops the odd unit, then the rest above a multiple of four when bit 2 is set: 7 becomes 6 and
// then 4, 14 becomes 12, while 10 stays 10.
uint32_t EvenRunLength(uint32_t length) {
  length &= ~1u;
  if ((length & 4) != 0) length &= ~3u;
  return length;
}

// With a nonzero run_rule a bad bit ends the run; with zero the length goes on counting good bits
// across gaps from the first one. For good bits 0-2 and 4-7 in a width of 8, the first gives start
// 4, length 4, the second start 0, length 7. Of equal runs the earliest wins, because only a
// longer one replaces it.
Run LongestRun(const uint8_t* map, uint32_t width, uint8_t run_rule, uint8_t mode_byte) {
  uint32_t best_start = 0, best_length = 0, start = 0, length = 0;
  for (uint32_t n = 0; n < width; ++n) {
    if (!BitSet(map, n)) {
      if (length == 0) start = n;
      ++length;
      if (length > best_length) {
        best_length = length;
        best_start = start;
      }
    } else if (run_rule != 0) {
      length = 0;
    }
  }
  if ((mode_byte & 1) != 0) best_length = EvenRunLength(best_length);
  return Run{static_cast<uint8_t>(best_start), static_cast<uint8_t>(best_length)};
}

// Out-of-range sizes are refused before the page table handle is taken, so those throws have
// nothing to release. Kind 0 leaves plm_ null, and the pairing steps in InsertBlock are then
// skipped.
CSortAnalyzer::CSortAnalyzer(const AnalyzerSettings& settings) : s_(settings) {
  if (s_.total_blocks == 0 || s_.total_blocks > 0xFFFF)
    throw std::invalid_argument("total blocks must be 1 to 65,535");
  if (s_.pages_per_block == 0 || s_.pages_per_block > VOR_MAX_PAGES_PER_BLOCK)
    throw std::invalid_argument("pages per block must be 1 to 2,040");
  if (s_.group_page_kind != 0) {
    plm_ = PLM_Initialize(static_cast<int>(s_.group_page_kind));
    if (plm_ == nullptr)
      throw std::invalid_argument("group page table kind " + std::to_string(s_.group_page_kind) +
                                  " refused by the group page table library");
    using Getter = int (*)(PLM_HANDLE, uint16_t*, int, int*);
    const Getter getters[3] = {PLM_GetGroupATable, PLM_GetGroupBTable, PLM_GetGroupCTable};
    for (size_t g = 0; g < 3; ++g) {
      // Entries are preset to the empty mark, so slots the getter leaves alone do not read as page
      // 0. A getter that fails leaves its group empty instead of stopping the constructor.
      std::vector<uint16_t> list(kGroupEntries, PLM_EMPTY_ENTRY);
      int count = 0;
      if (getters[g](plm_, list.data(), static_cast<int>(list.size()), &count) != 1) count = 0;
      list.resize(static_cast<size_t>(std::max(count, 0)));
      groups_[g] = std::move(list);
    }
  }
}

CSortAnalyzer::~CSortAnalyzer() {
  if (plm_ != nullptr) PLM_Destroy(plm_);
}

// The counts are derived from the maps, and Score, TryMerge and the pass loop read the counts.
// Call this after changing either map, or they work with stale sizes.
void CSortAnalyzer::Recount(VorCluster& c) const {
  c.good_pages = GoodCount(c.page_map.data(), s_.pages_per_block);
  c.block_count = GoodCount(c.block_map.data(), s_.total_blocks);
}

// A bad page also spoils the pages at the same position in the later groups: one at position 5 of
// the first group marks position 5 of the second and third, and one in the third marks nothing.
// Needs a non-null plm_.
void CSortAnalyzer::MarkPairedPages(uint8_t* map) const {
  // Bad pages are read from this copy, so a page marked here does not go on to mark further pages
  // in the same call.
  const BitMap original(map, map + MapBytes(s_.pages_per_block));
  for (uint32_t page = 0; page < s_.pages_per_block; ++page) {
    if (!BitSet(original.data(), page)) continue;
    int group = 0, position = 0;
    if (PLM_GetGroupPageInfo(plm_, static_cast<int>(page), &group, &position) != 1) continue;
    for (size_t g = static_cast<size_t>(group) + 1; g < groups_.size(); ++g) {
      if (position < 0 || static_cast<size_t>(position) >= groups_[g].size()) continue;
      const uint16_t paired = groups_[g][static_cast<size_t>(position)];
      if (paired != PLM_EMPTY_ENTRY && paired < s_.pages_per_block) SetBit(map, paired);
    }
  }
}

// A null map, a block number past the unit, a map without a good page, or mode 32 without usable
// sector data is dropped silently and does not count as inserted. The page map must hold
// MapBytes(pages_per_block) bytes.
void CSortAnalyzer::InsertBlock(uint32_t block, const uint8_t* page_map,
                                const VorSectorRecord* sector, uint8_t plane_mode) {
  if (page_map == nullptr || block >= s_.total_blocks) return;
  const size_t bytes = MapBytes(s_.pages_per_block);
  BitMap map(page_map, page_map + bytes);
  if (GoodCount(map.data(), s_.pages_per_block) == 0) return;
  const bool mode32 = s_.cluster_mode == 32;
  if (mode32 && (sector == nullptr || sector->good_code_words == 0)) return;

  if (plm_ != nullptr) {
    const bool any_bad = GoodCount(map.data(), s_.pages_per_block) < s_.pages_per_block;
    // A block with any bad page is cut down to the pages of the first group: every other bit of
    // group_a is set, so the OR marks those pages bad. A block without bad pages keeps its full
    // map.
    if ((s_.mode_mask & 2) != 0 && any_bad) {
      BitMap group_a(bytes, 0xFF);
      for (uint16_t page : groups_[0])
        if (page < s_.pages_per_block) ClearBit(group_a.data(), page);
      for (size_t i = 0; i < bytes; ++i) map[i] |= group_a[i];
    } else if ((s_.mode_mask & 1) != 0) {
      MarkPairedPages(map.data());
    }
  }
  // Counts accepted blocks; RunPasses measures a cluster's share of the unit against it.
  ++inserted_;
  const uint8_t parity = ((s_.mode_mask & 0x20) != 0 && (block & 1) != 0) ? 1 : 0;

  // Mode 32 wants equal page maps, code word count, first code word, parity and plane mode; modes
  // 64 and 128 want equal page maps alone. In other modes nothing joins here, so each block starts
  // its own cluster and only TryMerge brings them together.
  for (VorCluster& c : clusters_) {
    bool joins = false;
    if (mode32) {
      joins = c.page_map == map && c.sector.good_code_words == sector->good_code_words &&
              c.sector.first_code_word == sector->first_code_word && c.plane_parity == parity &&
              c.plane_mode == plane_mode;
    } else if (s_.cluster_mode == 64 || s_.cluster_mode == 128) {
      joins = c.page_map == map;
    }
    if (joins) {
      // Inserting the same block again with the same map clears a bit that is already clear, and
      // Recount keeps the block count right where an increment would not.
      ClearBit(c.block_map.data(), block);
      Recount(c);
      return;
    }
  }
  VorCluster c;
  c.page_map = std::move(map);
  c.block_map.assign(MapBytes(s_.total_blocks), 0xFF);
  ClearBit(c.block_map.data(), block);
  c.run_rule = s_.run_rule;
  if (mode32) {
    c.sector = *sector;
  } else {
    // A single code word reduces Score to block count times good pages in these modes.
    c.sector.good_code_words = 1;
  }
  c.mode_flags = s_.mode_byte;
  // The field is one byte, so the width is capped; 300 would otherwise wrap to 44.
  c.run_width = static_cast<uint8_t>(std::min<uint32_t>(s_.run_width, 255));
  const Run run = LongestRun(c.page_map.data(), std::min(s_.run_width, s_.pages_per_block),
                             s_.run_rule, s_.mode_byte);
  c.run_start = run.start;
  c.run_length = run.length;
  c.plane_mode = plane_mode;
  c.plane_parity = parity;
  c.block_bits = s_.total_blocks;
  c.page_bits = s_.pages_per_block;
  Recount(c);
  clusters_.push_back(std::move(c));
}

// Moves B's blocks into A when the union is worth more than either alone. Say both have 10 blocks,
// A has 100 good pages and B the same less 2: g is 98, and 98 * 20 = 1960 beats 1000 and 980. A
// then has 98 good pages and 10 * 2 = 20 more lost pages. A refused merge leaves both untouched.
bool CSortAnalyzer::TryMerge(VorCluster& a, VorCluster& b, uint32_t allowed_difference) {
  const uint32_t pages = s_.pages_per_block;
  uint32_t differences = 0, good_in_a_bad_in_b = 0;
  for (uint32_t n = 0; n < pages; ++n) {
    const bool bad_a = BitSet(a.page_map.data(), n), bad_b = BitSet(b.page_map.data(), n);
    differences += bad_a != bad_b ? 1 : 0;
    good_in_a_bad_in_b += (!bad_a && bad_b) ? 1 : 0;
  }
  // Counts pages at the first and last bit of each map byte that are bad in either cluster. With
  // 256 pages the merge is refused from 8 of them on; with fewer than 32 pages the limit is 0, so
  // nothing merges.
  uint32_t boundary = 0;
  for (size_t i = 0; i < a.page_map.size(); ++i) {
    const uint32_t bit = i % 8;
    if (bit != 0 && bit != 7) continue;
    if (((a.page_map[i] | b.page_map[i]) >> bit & 1) != 0) ++boundary;
  }
  // The last test also protects the subtraction below: pages lost from A are among the
  // differences, so fewer differences than good pages keeps g above zero.
  if (differences > allowed_difference || boundary >= pages / 32 || differences >= a.good_pages)
    return false;
  const uint64_t g = a.good_pages - good_in_a_bad_in_b;
  const uint64_t together = g * (uint64_t{a.block_count} + b.block_count);
  if (!(uint64_t{a.good_pages} * a.block_count < together) ||
      !(uint64_t{b.block_count} * b.good_pages < together) || !(g > s_.min_good_pages))
    return false;
  const uint32_t old_good = a.good_pages;
  for (size_t i = 0; i < a.page_map.size(); ++i) a.page_map[i] |= b.page_map[i];
  if (differences != 0) std::fill(b.page_map.begin(), b.page_map.end(), 0xFF);
  for (size_t i = 0; i < a.block_map.size(); ++i) a.block_map[i] &= b.block_map[i];
  // B's members now belong to A: left in B they would be counted and mapped twice.
  std::fill(b.block_map.begin(), b.block_map.end(), 0xFF);
  // The loss uses A's block count from before the merge, so this must come before Recount(a),
  // which adds B's blocks.
  a.lost_pages += a.block_count * (old_good - static_cast<uint32_t>(g)) + b.lost_pages;
  b.lost_pages = 0;
  Recount(a);
  // B drops to zero blocks but stays in the list, so the references and indexes held by the
  // callers remain valid; the pass loop skips it from then on.
  Recount(b);
  return true;
}

uint64_t CSortAnalyzer::Score(const VorCluster& c) {
  return uint64_t{c.block_count} * c.good_pages * c.sector.good_code_words;
}

// A cluster needs strictly more blocks than min_cluster_size. The stable sort keeps insertion
// order among equal scores, so the result is repeatable.
std::vector<size_t> CSortAnalyzer::BestFour() const {
  std::vector<size_t> order;
  for (size_t i = 0; i < clusters_.size(); ++i)
    if (clusters_[i].block_count > s_.min_cluster_size && Score(clusters_[i]) > 0)
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return Score(clusters_[x]) > Score(clusters_[y]); });
  if (order.size() > 4) order.resize(4);
  return order;
}

// Repeats the pairwise merging with a tolerance that grows by one page per pass, until the summed
// score of the best four stops rising. A first pass that yields no qualifying cluster ends it at
// once.
void CSortAnalyzer::RunPasses() {
  uint64_t previous = 0;
  for (uint32_t n = 0; n <= s_.pages_per_block; ++n) {
    // With 256 pages and 300 clusters the first pass allows 0 + 2 + 64 = 66 differing pages, the
    // next 67.
    const uint32_t d = n + static_cast<uint32_t>(clusters_.size() / 128) + s_.pages_per_block / 4;
    for (VorCluster& a : clusters_) {
      if (a.block_count == 0) continue;
      // A cluster with too few good pages is taken out of play by marking its pages bad. Its block
      // map stays, so Analyse can still report those blocks as unmapped.
      if (a.good_pages < s_.min_good_pages) {
        std::fill(a.page_map.begin(), a.page_map.end(), 0xFF);
        a.good_pages = 0;
        continue;
      }
      for (VorCluster& b : clusters_) {
        if (&a == &b || b.block_count == 0 || b.good_pages == 0) continue;
        if (a.sector.good_code_words != b.sector.good_code_words ||
            a.sector.first_code_word != b.sector.first_code_word || a.plane_mode != b.plane_mode ||
            a.plane_parity != b.plane_parity)
          continue;
        // A cluster is large from a quarter of the inserted blocks on: 25 of 100 counts, 24 does
        // not. Pairs with a large one merge only under mode bit 0x20, or bit 4 outside cluster
        // mode 16.
        const bool large =
            uint64_t{a.block_count} * 4 >= inserted_ || uint64_t{b.block_count} * 4 >= inserted_;
        if (large &&
            !(((s_.mode_mask & 4) != 0 && s_.cluster_mode != 16) || (s_.mode_mask & 0x20) != 0))
          continue;
        TryMerge(a, b, d);
      }
    }
    uint64_t sum = 0;
    for (size_t i : BestFour()) sum += Score(clusters_[i]);
    if (sum <= previous) break;
    previous = sum;
  }
}

std::vector<size_t> CSortAnalyzer::ChooseClusters() {
  std::vector<size_t> chosen = BestFour();
  if (s_.mode_byte == 0 && s_.event != nullptr) {
    // 255 stands for no parity wish and remains if the callback does not change it; then any
    // parity is accepted.
    uint8_t parity = 255;
    s_.event(1, &parity, s_.context);
    for (size_t k = 0; k < chosen.size(); ++k) {
      const VorCluster& c = clusters_[chosen[k]];
      const bool parity_ok =
          (s_.mode_mask & 0x20) == 0 || parity == 255 || c.plane_parity == parity;
      if (MaskFits(c.sector, s_.code_words_per_page) && parity_ok) {
        // Brings the first fitting cluster to the front and keeps the order of the rest: taking
        // index 2 of 0, 1, 2, 3 gives 2, 0, 1, 3.
        std::rotate(chosen.begin(), chosen.begin() + static_cast<long>(k),
                    chosen.begin() + static_cast<long>(k) + 1);
        break;
      }
    }
  }
  // Must follow the rotation, so that the one cluster kept is the preferred one.
  if ((s_.mode_mask & 4) != 0 && chosen.size() > 1) chosen.resize(1);
  return chosen;
}

// What summary points to depends on the mode: modes 64 and 128 write a VorSectorRecord and leave
// output alone, the others read and rewrite a VorAnalyseSummary. Either pointer may be null.
void CSortAnalyzer::Analyse(void* summary, uint8_t* output) {
  RunPasses();
  const bool code_word_engine = s_.cluster_mode == 64 || s_.cluster_mode == 128;
  if (code_word_engine) {
    std::vector<size_t> best = BestFour();
    if (best.empty()) {
      // Too few pages for a usable cluster: the best by score still tells the code words.
      for (size_t i = 0; i < clusters_.size(); ++i)
        if (best.empty() || Score(clusters_[i]) > Score(clusters_[best[0]])) best = {i};
    }
    if (summary != nullptr) {
      VorSectorRecord r{};
      r.code_word_mask = 0xFFFFFFFF;
      if (!best.empty()) {
        const VorCluster& c = clusters_[best[0]];
        const uint32_t width = std::min(s_.run_width, s_.pages_per_block);
        r.good_code_words = static_cast<uint8_t>(GoodCount(c.page_map.data(), width));
        for (uint32_t n = 0; n < width; ++n)
          if (!BitSet(c.page_map.data(), n)) {
            r.first_code_word = static_cast<uint8_t>(n);
            break;
          }
        // The first 32 bits of the page map become the mask, lowest byte first. Bytes a shorter
        // map lacks stay 0xFF, that is, not in use.
        uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(mask, c.page_map.data(), std::min<size_t>(4, c.page_map.size()));
        r.code_word_mask = uint32_t{mask[0]} | uint32_t{mask[1]} << 8 | uint32_t{mask[2]} << 16 |
                           uint32_t{mask[3]} << 24;
      }
      std::memcpy(summary, &r, sizeof r);
    }
    return;
  }

  const std::vector<size_t> chosen = ChooseClusters();
  std::vector<uint8_t> record(VOR_OUTPUT_RECORD_BYTES, 0xFF);
  const uint32_t blocks = s_.total_blocks;
  // The fixed record holds the used-block map for 28,672 blocks and nibbles for 16,384; larger
  // units take their maps from the capacity record, so nothing is written past these sections.
  const uint32_t used_limit = (VOR_NIBBLE_MAP_OFFSET - VOR_USED_BLOCKS_OFFSET) * 8;
  const uint32_t nibble_limit = VOR_NIBBLE_MAP_BYTES * 2;
  const bool small_unit = blocks < VOR_LARGE_UNIT_BLOCKS;
  for (size_t k = 0; k < chosen.size(); ++k) {
    for (VorCluster& c : clusters_) Recount(c);
    VorCluster& c = clusters_[chosen[k]];
    // A chosen cluster can lose blocks to one chosen earlier. If it falls below the minimum, its
    // members are blanked in the maps, while its sector record is still written.
    const bool usable = c.block_count >= s_.min_cluster_size;
    BitMap members = usable ? c.block_map : BitMap(c.block_map.size(), 0xFF);
    for (uint32_t b = 0; b < blocks; ++b) {
      if (BitSet(members.data(), b)) continue;
      if (b < used_limit) ClearBit(record.data() + VOR_USED_BLOCKS_OFFSET, b);
      if (b < nibble_limit) {
        // Two blocks share a byte, the even one in the low half. Block 5 in cluster 2 turns byte 2
        // from 0xFF into 0x2F; a half left at F belongs to no cluster.
        uint8_t& nibble = record[VOR_NIBBLE_MAP_OFFSET + b / 2];
        nibble = (b & 1) != 0 ? static_cast<uint8_t>((nibble & 0x0F) | k << 4)
                              : static_cast<uint8_t>((nibble & 0xF0) | k);
      }
    }
    if (small_unit) {
      uint8_t* p = record.data() + VOR_CLUSTER_MAPS_OFFSET + VOR_CLUSTER_MAPS_STRIDE * k;
      const size_t mask_bytes = std::min<size_t>(MapBytes(s_.code_words_per_page), 4);
      for (size_t i = 0; i < mask_bytes; ++i)
        p[i] = static_cast<uint8_t>(c.sector.code_word_mask >> (8 * i));
      // Moves past the full mask width although at most four bytes were written: with 40 code
      // words the fifth byte stays 0xFF and the page map follows it.
      p += MapBytes(s_.code_words_per_page);
      std::memcpy(p, c.page_map.data(), c.page_map.size());
      p += c.page_map.size();
      std::memcpy(p, members.data(), members.size());
    }
    VorSectorRecord r = c.sector;
    r.reserved = c.plane_mode;
    std::memcpy(record.data() + VOR_SECTOR_RECORDS_OFFSET + 8 * k, &r, sizeof r);
    record[VOR_PLANE_PARITY_OFFSET + k] = c.plane_parity;
    // A block inserted twice with different page maps sits in two clusters. Removing the taken
    // blocks from the others keeps a later choice from claiming it again.
    const BitMap taken = c.block_map;
    for (VorCluster& other : clusters_) {
      if (&other == &c) continue;
      for (size_t i = 0; i < other.block_map.size(); ++i)
        other.block_map[i] = static_cast<uint8_t>(other.block_map[i] | ~taken[i]);
      Recount(other);
    }
  }
  // Bytes of output before VOR_OUTPUT_COPIED_OFFSET are left as the caller had them.
  if (output != nullptr)
    std::memcpy(output + VOR_OUTPUT_COPIED_OFFSET, record.data() + VOR_OUTPUT_COPIED_OFFSET,
                VOR_OUTPUT_RECORD_BYTES - VOR_OUTPUT_COPIED_OFFSET);
  if (summary != nullptr) {
    VorAnalyseSummary sum{};
    // Read first because the caller passes the unmapped_blocks pointer in this struct. Bits of
    // that map are only cleared here, so the caller has to preset it.
    std::memcpy(&sum, summary, sizeof sum);
    for (size_t k = 0; k < 4; ++k)
      sum.lost_pages[k] = k < chosen.size() ? clusters_[chosen[k]].lost_pages : 0;
    if (sum.unmapped_blocks != nullptr) {
      for (size_t i = 0; i < clusters_.size(); ++i) {
        if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
        for (uint32_t b = 0; b < blocks; ++b)
          if (!BitSet(clusters_[i].block_map.data(), b)) ClearBit(sum.unmapped_blocks, b);
      }
    }
    sum.chosen_clusters = static_cast<uint8_t>(chosen.size());
    std::memcpy(summary, &sum, sizeof sum);
  }
}

namespace {

// A group whose blocks are zero has been absorbed by another one, and later steps skip it.
struct CapacityGroup {
  uint32_t good_pages = 0;
  uint64_t blocks = 0;
  uint64_t capacity = 0;
};

// The minimum is held back only from groups larger than it. For 100 good pages and a minimum of
// 20, 50 blocks give 3000, but 20 blocks count in full and give 2000.
uint64_t GroupCapacityOf(uint32_t good, uint64_t blocks, uint32_t minimum) {
  return blocks > minimum ? uint64_t{good} * (blocks - minimum) : uint64_t{good} * blocks;
}

}  // namespace

// Groups clusters by their number of good pages, joins groups where that raises capacity, and
// writes the best ones. Returns how many were written, 0 to 4; each of the three buffers may be
// null.
int CSortAnalyzer::Analyse104(uint8_t* output, uint8_t* result, uint8_t* group_bytes) {
  const uint32_t minimum = s_.min_cluster_size;
  std::map<uint32_t, uint64_t> by_good;
  for (const VorCluster& c : clusters_)
    if (c.good_pages != 0 && c.block_count != 0) by_good[c.good_pages] += c.block_count;
  std::vector<CapacityGroup> groups;
  for (const auto& [good, blocks] : by_good)
    groups.push_back({good, blocks, GroupCapacityOf(good, blocks, minimum)});
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const CapacityGroup& x, const CapacityGroup& y) { return x.good_pages > y.good_pages; });
  // Joins groups of at most the minimum size with each other. With a minimum of 20, 10 blocks of
  // 100 pages (1000) and 8 of 80 become 18 blocks of 80, worth 1440.
  for (size_t i = 0; i < groups.size(); ++i) {
    CapacityGroup& g = groups[i];
    if (g.blocks == 0 || g.blocks > minimum) continue;
    for (size_t j = 0; j < groups.size(); ++j) {
      CapacityGroup& o = groups[j];
      if (j == i || o.blocks == 0 || o.blocks > minimum) continue;
      const uint32_t good = std::min(g.good_pages, o.good_pages);
      if (uint64_t{good} * (g.blocks + o.blocks) > g.capacity) {
        g.good_pages = good;
        g.blocks += o.blocks;
        g.capacity = GroupCapacityOf(good, g.blocks, minimum);
        o = CapacityGroup{};
      }
    }
  }
  // Groups that reach the minimum absorb later ones if the result beats both together. With a
  // minimum of 20, 50 blocks of 100 pages (3000) and 30 of 90 (900) become 80 of 90, worth 5400.
  for (size_t i = 0; i < groups.size(); ++i) {
    CapacityGroup& g = groups[i];
    if (g.blocks == 0 || g.blocks < minimum) continue;
    for (size_t j = i + 1; j < groups.size(); ++j) {
      CapacityGroup& o = groups[j];
      if (o.blocks == 0) continue;
      const uint32_t good = std::min(g.good_pages, o.good_pages);
      const uint64_t sum = g.blocks + o.blocks;
      if (uint64_t{good} * (sum > minimum ? sum - minimum : 0) > g.capacity + o.capacity) {
        g.good_pages = good;
        g.blocks = sum;
        g.capacity = GroupCapacityOf(good, sum, minimum);
        o = CapacityGroup{};
      }
    }
  }
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const CapacityGroup& x, const CapacityGroup& y) { return x.capacity > y.capacity; });
  std::vector<CapacityGroup> written;
  for (const CapacityGroup& g : groups)
    if (written.size() < 4 && g.good_pages != 0 && g.blocks != 0 && g.blocks >= minimum)
      written.push_back(g);

  const size_t page_bytes = MapBytes(s_.pages_per_block);
  if (output != nullptr) std::memset(output, 0xFF, VOR_CAPACITY_RECORD_BYTES);
  uint8_t* table = result != nullptr ? result + VOR_RESULT_PAGE_TABLE_OFFSET : nullptr;
  // The result buffer needs this many bytes beyond the table offset: one page map per block plus
  // 2048.
  if (table != nullptr) std::memset(table, 0xFF, s_.total_blocks * page_bytes + 2048);
  const uint32_t sector_byte = s_.run_width / 2 + 1;
  for (size_t k = 0; k < written.size(); ++k) {
    const CapacityGroup& g = written[k];
    for (const VorCluster& c : clusters_) {
      if (c.block_count == 0 || c.good_pages < g.good_pages) continue;
      // A cluster belongs to the group with the most pages it can still serve.
      bool better = false;
      for (size_t j = 0; j < written.size(); ++j)
        if (j != k && written[j].good_pages > g.good_pages && written[j].good_pages <= c.good_pages)
          better = true;
      if (better) continue;
      BitMap pages = c.page_map;
      uint32_t excess = c.good_pages - g.good_pages;
      // Trims the cluster's pages to the group's count, so that each block of a group offers
      // equally many. Pages go from the highest number down, first those in a page group, then
      // any; without plm_ the first phase removes nothing.
      for (int phase = 0; phase < 2 && excess != 0; ++phase) {
        for (uint32_t n = s_.pages_per_block; n-- > 0 && excess != 0;) {
          if (BitSet(pages.data(), n)) continue;
          int group = 0, position = 0;
          const bool grouped = plm_ != nullptr && PLM_GetGroupPageInfo(plm_, static_cast<int>(n),
                                                                       &group, &position) == 1;
          if (phase == 0 && !grouped) continue;
          SetBit(pages.data(), n);
          --excess;
        }
      }
      for (uint32_t b = 0; b < s_.total_blocks; ++b) {
        if (BitSet(c.block_map.data(), b)) continue;
        if (output != nullptr) {
          // The first map collects the blocks of all written groups, and map k + 1 those of group
          // k.
          ClearBit(output, b);
          ClearBit(output + VOR_CAPACITY_MAP_BYTES * (k + 1), b);
          uint8_t& nibble = output[VOR_CAPACITY_NIBBLE_OFFSET + b / 2];
          nibble = (b & 1) != 0 ? static_cast<uint8_t>((nibble & 0x0F) | k << 4)
                                : static_cast<uint8_t>((nibble & 0xF0) | k);
        }
        if (table != nullptr) std::memcpy(table + b * page_bytes, pages.data(), page_bytes);
      }
    }
    if (group_bytes != nullptr) {
      uint8_t* p = group_bytes + VOR_SECTOR_RECORDS_OFFSET + 8 * k;
      p[0] = static_cast<uint8_t>(sector_byte);
      std::memset(p + 1, 0, 7);
    }
  }
  return static_cast<int>(written.size());
}

// Without bit 2 of mode_byte this is a plain Analyse. With it, the cluster with the largest block
// count times run length wins, and the earliest one on a tie.
void CSortAnalyzer::AnalyseSmt(VorSectorRecord* result) {
  if ((s_.mode_byte & 2) == 0) {
    Analyse(result, nullptr);
    return;
  }
  RunPasses();
  const VorCluster* best = nullptr;
  uint64_t best_weight = 0;
  for (const VorCluster& c : clusters_) {
    const uint64_t weight = uint64_t{c.block_count} * c.run_length;
    if (weight > best_weight) {
      best_weight = weight;
      best = &c;
    }
  }
  VorSectorRecord r{};
  r.code_word_mask = 0xFFFFFFFF;
  if (best != nullptr) {
    r.good_code_words = best->run_length;
    r.first_code_word = best->run_start;
    // A run from 2 of length 4 clears bits 2 to 5, giving mask 0xFFFFFFC3 and spare position 6.
    // Without a winning cluster the counts stay 0 and the mask stays all ones.
    r.spare_position = static_cast<uint8_t>(best->run_start + best->run_length);
    for (uint32_t n = best->run_start; n < uint32_t{best->run_start} + best->run_length && n < 32;
         ++n)
      r.code_word_mask &= ~(1u << n);
  }
  if (result != nullptr) *result = r;
}

}  // namespace vor
