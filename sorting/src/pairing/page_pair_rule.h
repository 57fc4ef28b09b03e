#pragma once

#include <cstdint>
#include <memory>

// Which page numbers of an MLC or TLC block share one word line. A rule lists the lower pages
// (the first page of each group, usable like SLC pages) and the pages that pair with them; entries
// at the same index of the first, second and third list form one group.
namespace sorting {

// The "no page in this group" entry of the lists (and of the capacity fill).
constexpr uint16_t kNoPage = 0xFFFF;

// List operations take an output array, its capacity in entries and an optional count pointer.
// They fill `capacity` entries with 0xFFFF, zero the count, then write the list from entry 0 and
// count every entry written (placeholders included). The length of a list is fixed by the type;
// a null array or a capacity below the list's length is refused (0) with nothing written.
// 1 when the list was written, 0 when refused or when the type has no such list.
class CPagePairRule {
 public:
  CPagePairRule(int bits_per_cell, int pages_per_block)
      : bits_per_cell_(bits_per_cell), pages_per_block_(pages_per_block) {}
  virtual ~CPagePairRule() = default;
  CPagePairRule(const CPagePairRule&) = delete;
  CPagePairRule& operator=(const CPagePairRule&) = delete;

  virtual int GetFirstList(uint16_t* list, int capacity, int* count) const = 0;
  virtual int GetSecondList(uint16_t* list, int capacity, int* count) const = 0;
  virtual int GetThirdList(uint16_t* list, int capacity, int* count) const = 0;

  int bits_per_cell() const { return bits_per_cell_; }
  int pages_per_block() const { return pages_per_block_; }

 private:
  int bits_per_cell_;
  int pages_per_block_;
};

// True when `type` names a pairing rule (1-19, 129, 255).
bool IsPagePairType(int type);
// The rule of `type`; null for a type not in the table or when memory runs out.
std::unique_ptr<CPagePairRule> MakePagePairRule(int type);

// Holds the rule of one pairing type.
class CPagePairTable {
 public:
  // Replaces the current rule with the rule of `type`: 1 done (also when memory ran out, leaving
  // no rule), 0 for a type not in the table (no rule kept).
  int SetType(int type);
  const CPagePairRule* rule() const { return rule_.get(); }

 private:
  std::unique_ptr<CPagePairRule> rule_;
};

}  // namespace sorting
