#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plm {

// The groups of a word line, in the order their pages are first programmed.
enum Group : uint8_t { kGroupA = 0, kGroupB = 1, kGroupC = 2 };
inline constexpr int kMaxGroups = 3;
inline constexpr int kMaxGroupEntries = 256;

// How a flash part orders the pages of a block over its word lines.
//
// A word line holds `levels` bits per cell (1 SLC, 2 MLC, 3 TLC) and `pages_per_level` pages of
// each level: 2 on parts whose even and odd bit lines are separate pages, else 1. Pages are
// numbered in program order. Sequential parts program a word line's levels one after the other.
// Staggered parts program each level one word line behind the level below (`lag` 1), so that a
// word line's upper pages come only after its neighbour's lower pages:
//   MLC, one page a level:  L0 L1 U0 L2 U1 L3 U2 ... L(n-1) U(n-2) U(n-1)
//   TLC, one page a level:  L0 L1 M0 L2 M1 U0 L3 M2 U1 ... U(n-1)
// (Lk, Mk, Uk: the lower, middle and upper page of word line k; groups A, B and C.)
struct LayoutRow {
  int type;
  int levels;
  int pages_per_block;
  int pages_per_level;
  int lag;
};

// The known group page types. Pairs are (group A page, group B page[, group C page]) of the
// first word lines.
//
// type levels pages split lag  part                         first word lines
//   1    SLC     64    1    0  small-block SLC              0 | 1 | 2 ...
//   2    SLC    128    2    0  SLC, even/odd bit lines      (0,1 on word line 0) | (2,3) ...
//   3    SLC    256    2    0  SLC, even/odd bit lines      (0,1) | (2,3) ...
//   4    MLC    128    1    0  sequential MLC               (0,1) (2,3) (4,5) ...
//   5    MLC    128    1    1  staggered MLC                (0,2) (1,4) (3,6) (5,8) ... (125,127)
//   6    MLC    128    2    1  staggered MLC, even/odd      (0,4) (1,5) (2,8) (3,9) (6,12) ...
//   7    MLC    256    1    0  sequential MLC               (0,1) (2,3) ...
//   8    MLC    256    1    1  staggered MLC                (0,2) (1,4) (3,6) ... (253,255)
//   9    MLC    256    2    1  staggered MLC, even/odd      (0,4) (1,5) (2,8) (3,9) ...
//  10    MLC    512    1    0  sequential MLC               (0,1) (2,3) ...
//  11    MLC    512    1    1  staggered MLC                (0,2) (1,4) (3,6) ... (509,511)
//  12    MLC    512    2    1  staggered MLC, even/odd      (0,4) (1,5) (2,8) (3,9) ...
//  13    TLC    192    1    0  sequential TLC               (0,1,2) (3,4,5) ...
//  14    TLC    192    1    1  staggered TLC                (0,2,5) (1,4,8) (3,7,11) ...
//  15    TLC    258    1    1  staggered TLC                (0,2,5) (1,4,8) (3,7,11) ...
//  16    TLC    384    1    0  sequential TLC               (0,1,2) (3,4,5) ...
//  17    TLC    384    1    1  staggered TLC                (0,2,5) (1,4,8) (3,7,11) ...
//  18    TLC    516    1    0  sequential TLC               (0,1,2) (3,4,5) ...
//  19    TLC    516    1    1  staggered TLC                (0,2,5) (1,4,8) (3,7,11) ...
//
// Every group stays within 256 entries: single-level parts stop at 256 pages a block, since their
// one group holds every page.
inline constexpr std::array<LayoutRow, 19> kLayoutTable = {{
    {1, 1, 64, 1, 0},   {2, 1, 128, 2, 0},  {3, 1, 256, 2, 0},  {4, 2, 128, 1, 0},
    {5, 2, 128, 1, 1},  {6, 2, 128, 2, 1},  {7, 2, 256, 1, 0},  {8, 2, 256, 1, 1},
    {9, 2, 256, 2, 1},  {10, 2, 512, 1, 0}, {11, 2, 512, 1, 1}, {12, 2, 512, 2, 1},
    {13, 3, 192, 1, 0}, {14, 3, 192, 1, 1}, {15, 3, 258, 1, 1}, {16, 3, 384, 1, 0},
    {17, 3, 384, 1, 1}, {18, 3, 516, 1, 0}, {19, 3, 516, 1, 1},
}};

constexpr bool TableIsSound() {
  for (size_t i = 0; i < kLayoutTable.size(); ++i) {
    const LayoutRow& row = kLayoutTable[i];
    const int pages_per_word_line = row.levels * row.pages_per_level;
    if (row.type != static_cast<int>(i) + 1) return false;
    if (row.levels < 1 || row.levels > kMaxGroups) return false;
    if (row.pages_per_level < 1 || row.lag < 0 || row.lag > 1) return false;
    if (row.pages_per_block < 64 || row.pages_per_block > 516) return false;
    if (row.pages_per_block % pages_per_word_line != 0) return false;
    if (row.pages_per_block / row.levels > kMaxGroupEntries) return false;
  }
  return true;
}
static_assert(TableIsSound(), "every type numbered in order, whole word lines, groups of <= 256");

// A type's tables, generated from its row.
struct Layout {
  int cell_type = 0;
  int pages_per_block = 0;
  std::array<std::vector<uint16_t>, kMaxGroups> groups;  // ascending page numbers
  std::vector<uint8_t> group_of_page;                    // by page number
  std::vector<uint16_t> position_of_page;                // by page number
};

Layout BuildLayout(const LayoutRow& row);

// The layout of a known type (built once, lives as long as the process); null for any other.
const Layout* FindLayout(int group_page_type);

}  // namespace plm
