#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorting {

// Columns a page failed at, kept together with the pages that failed at (nearly) the same ones.
struct BadColumnGroup {
  std::vector<uint16_t> columns;  // ascending, no duplicates
  std::vector<uint16_t> pages;
  uint32_t page_count = 0;
};

// What the read-back of one test block found. Counters are 32-bit: a stuck column summed over
// every page of every test block and both passes passes 65,535 and must not wrap below the
// threshold.
struct BadColumnBlock {
  uint16_t block = 0;
  uint32_t too_much = 0;         // pages with more failing columns than a page may have
  std::vector<uint32_t> counts;  // failed bits per column of the full page
  std::vector<uint16_t> pages;   // the pages read back
  std::vector<BadColumnGroup> groups;
};

// Makes every failing column stand for its two-byte pair: odd columns become even, duplicates
// go, each even column gets its partner; the result is ascending.
void ApplyColumnPairs(std::vector<uint16_t>* columns);

// Adds the failing columns of one page to the block's groups: a page joins every group whose
// size differs from its own by at most 10 and that lacks at most 10 of its columns; a page that
// joins none starts a group. With `pair_columns`, columns are paired first. More columns than
// `max_bad_columns` (after pairing) count as a too-much page and join nothing.
void GroupPageColumns(std::vector<uint16_t> columns, uint16_t page, bool pair_columns,
                      uint32_t max_bad_columns, BadColumnBlock* block);

// Where the expected data of a page starts in the written pattern of `pattern_length` bytes.
// `tlc_page_groups` is the rule of a TLC flash read in its three-page mode (w = page / 3, the
// page's place in its word line added). The channel's 0x4000 bytes are added and the sum taken
// modulo the pattern length, so the start always lies inside the pattern.
uint32_t ExpectedDataStart(uint32_t block, uint32_t bank, uint32_t page, uint32_t channel,
                           bool tlc_page_groups, uint32_t pattern_length);

// Compares pages read back with the written pattern, one block at a time.
class CBadColumnCompare {
 public:
  struct Setup {
    std::span<const uint8_t> pattern;  // the page buffer that was written
    uint32_t full_page_size = 0;
    uint32_t max_bad_columns = 0;
    bool pair_columns = false;
  };

  explicit CBadColumnCompare(const Setup& setup) : setup_(setup) {}

  // Compares the first full_page_size bytes of `read` with the pattern read cyclically from
  // `start` and adds the result to `block`: a page with more failing columns than allowed adds
  // one too-much page and nothing else; otherwise each column's failed bits are counted and the
  // columns grouped. Returns the failing columns found (empty for a clean page). False when the
  // read is shorter than a full page or there is no pattern.
  bool ComparePage(std::span<const uint8_t> read, uint32_t start, uint16_t page,
                   BadColumnBlock* block, std::vector<uint16_t>* failing = nullptr) const;

 private:
  Setup setup_;
};

}  // namespace sorting
