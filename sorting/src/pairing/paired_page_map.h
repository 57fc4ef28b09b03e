#pragma once

#include <cstdint>

#include "pairing/page_pair_rule.h"

namespace sorting {

// The engine's view of a flash type's page pairing: the rule of the type, and type 0 as the
// identity (every page a lower page). Lists follow the CPagePairRule conventions.
class CPairedPageMap {
 public:
  // Room the engine gives every list.
  static constexpr int kListCapacity = 512;

  explicit CPairedPageMap(int type);

  int type() const { return type_; }
  // 2 or 3; 0 without a rule (type 0 and unknown types).
  int BitsPerCell() const;
  // Type 0: pages 0 to count - 1 (after filling count entries with 0xFFFF), reporting count.
  // Else the rule's first list, `count` being the capacity.
  int GetLowerPages(uint16_t* list, int count, int* written) const;
  int GetSecondPages(uint16_t* list, int capacity, int* written) const;
  int GetThirdPages(uint16_t* list, int capacity, int* written) const;
  // One bit per page of `pages` (bit p mod 8 of byte p / 8), cleared for a lower page. Type 0
  // clears every bit and reports `pages`; else the bits of the first list's pages below `pages`
  // are cleared in (pages + 7) / 8 bytes of 0xFF, and the list length is reported. 0 for a null
  // bitmap or without a rule.
  int GetLowerPageBitmap(uint8_t* bitmap, int pages, int* written) const;

 private:
  int type_;
  CPagePairTable table_;
};

}  // namespace sorting
