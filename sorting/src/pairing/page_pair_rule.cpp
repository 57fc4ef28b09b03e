/*
 * Generates the page lists of the pairing types from short arithmetic patterns.
 * CPagePairTable::SetType picks a rule through MakePagePairRule; a list request then runs the
 * rule's First, Second or Third into a temporary vector, and Emit checks it and copies it to the
 * caller's array. The rules hold no state beyond their two constructor numbers, so repeated
 * requests give the same list. Position in a list carries the pairing, so the order of the appends
 * matters as much as the values.
 */
#include "pairing/page_pair_rule.h"

#include <algorithm>
#include <new>
#include <vector>

namespace sorting {

namespace {

using List = std::vector<uint16_t>;

// Bit 1 of a page number: set for pages 2 and 3 of every four.
bool Bit1(int p) {
  return (p & 2) != 0;
}

// `last` is inclusive, but is appended only if the step lands on it.
void AddRange(List* list, int first, int last, int step = 1) {
  for (int p = first; p <= last; p += step) list->push_back(static_cast<uint16_t>(p));
}
// `last` is the start of the last pair, so the list runs one page further: 6 to 246 by 6 ends with
// 246 and 247.
void AddPairs(List* list, int first, int last, int step) {
  for (int p = first; p <= last; p += step) {
    list->push_back(static_cast<uint16_t>(p));
    list->push_back(static_cast<uint16_t>(p + 1));
  }
}
template <typename Keep>
void AddWhere(List* list, int pages, Keep keep) {
  for (int p = 0; p < pages; ++p) {
    if (keep(p)) list->push_back(static_cast<uint16_t>(p));
  }
}

// A rule whose lists are generated whole; a list the type lacks is refused.
class GeneratedRule : public CPagePairRule {
 public:
  using CPagePairRule::CPagePairRule;

  int GetFirstList(uint16_t* list, int capacity, int* count) const override {
    List pages;
    return First(&pages) ? Emit(pages, list, capacity, count) : 0;
  }
  int GetSecondList(uint16_t* list, int capacity, int* count) const override {
    List pages;
    return Second(&pages) ? Emit(pages, list, capacity, count) : 0;
  }
  int GetThirdList(uint16_t* list, int capacity, int* count) const override {
    List pages;
    return Third(&pages) ? Emit(pages, list, capacity, count) : 0;
  }

 protected:
  // False when the type has no such list.
  virtual bool First(List* pages) const = 0;
  // A type that does not override these refuses the list, leaving the caller's array and count
  // untouched.
  virtual bool Second(List*) const { return false; }
  virtual bool Third(List*) const { return false; }

 private:
  static int Emit(const List& pages, uint16_t* list, int capacity, int* count) {
    // The negative check must come before the cast, which would turn -1 into a huge size that any
    // list fits.
    if (list == nullptr || capacity < 0 || pages.size() > static_cast<size_t>(capacity)) return 0;
    std::fill(list, list + capacity, kNoPage);
    if (count != nullptr) *count = 0;
    std::copy(pages.begin(), pages.end(), list);
    if (count != nullptr) *count = static_cast<int>(pages.size());
    return 1;
  }
};

// Pages 0-3 are all lower pages, then pairs of pages alternate between the lists: 0 pairs with 4,
// 2 with 8, 6 with 12 and finally 251 with 255, 128 entries each.
class PairType1 final : public GeneratedRule {
 public:
  PairType1() : GeneratedRule(2, 256) {}
  bool First(List* l) const override {
    AddWhere(l, 256, [](int p) { return p < 4 || (Bit1(p) && p < 252); });
    return true;
  }
  bool Second(List* l) const override {
    AddWhere(l, 256, [](int p) { return p > 252 || (!Bit1(p) && p > 3); });
    return true;
  }
};

// A block of 128 pages: 255 marks a lower page without partner.
class PairType2 final : public GeneratedRule {
 public:
  PairType2() : GeneratedRule(2, 128) {}
  bool First(List* l) const override {
    AddWhere(l, 128, [](int p) { return p <= 3 || !Bit1(p); });
    return true;
  }
  bool Second(List* l) const override {
    // The leading placeholders shift the list by two, so page 2 meets 6 and 4 meets 10; the
    // trailing two stand opposite 124 and 125. Both lists have 66 entries. 255 differs from
    // kNoPage, so a reader has to test for it separately.
    l->assign({255, 255});
    AddWhere(l, 128, [](int p) { return p > 3 && Bit1(p); });
    l->insert(l->end(), {255, 255});
    return true;
  }
};

// PairType1's pattern for 128 pages: the lower pages end at 123, which pairs with 127.
class PairType3 final : public GeneratedRule {
 public:
  PairType3() : GeneratedRule(2, 128) {}
  bool First(List* l) const override {
    AddWhere(l, 128, [](int p) { return p < 4 || (Bit1(p) && p < 124); });
    return true;
  }
  bool Second(List* l) const override {
    AddWhere(l, 128, [](int p) { return p > 124 || (!Bit1(p) && p > 3); });
    return true;
  }
};

// 0 pairs with 2, 1 with 4, 3 with 6; the odd page 127 ends the second list as the partner of 125.
class PairType4 final : public GeneratedRule {
 public:
  PairType4() : GeneratedRule(2, 128) {}
  bool First(List* l) const override {
    l->push_back(0);
    AddRange(l, 1, 125, 2);
    return true;
  }
  bool Second(List* l) const override {
    AddRange(l, 2, 126, 2);
    l->push_back(127);
    return true;
  }
};

// Groups run (0, 2, 5), (1, 4, 8), (3, 7, 11) and end with (183, 187, 190), (186, 189, 191); the
// hand-placed pages at both ends keep all three lists at 64 entries.
class PairType5 final : public GeneratedRule {
 public:
  PairType5() : GeneratedRule(3, 192) {}
  bool First(List* l) const override {
    l->assign({0, 1});
    AddRange(l, 3, 186, 3);
    return true;
  }
  bool Second(List* l) const override {
    l->push_back(2);
    AddRange(l, 4, 187, 3);
    l->push_back(189);
    return true;
  }
  bool Third(List* l) const override {
    AddRange(l, 5, 188, 3);
    l->insert(l->end(), {190, 191});
    return true;
  }
};

// Groups run (0, 1, 4), (2, 3, 7), (5, 6, 10) up to (188, 189, 191).
class PairType6 final : public GeneratedRule {
 public:
  PairType6() : GeneratedRule(3, 192) {}
  bool First(List* l) const override {
    l->push_back(0);
    AddRange(l, 2, 188, 3);
    return true;
  }
  bool Second(List* l) const override {
    l->push_back(1);
    AddRange(l, 3, 189, 3);
    return true;
  }
  bool Third(List* l) const override {
    AddRange(l, 4, 190, 3);
    l->push_back(191);
    return true;
  }
};

// PairType5's pattern for 258 pages: 86 groups, the last being (252, 255, 257).
class PairType7 final : public GeneratedRule {
 public:
  PairType7() : GeneratedRule(3, 258) {}
  bool First(List* l) const override {
    l->assign({0, 1});
    AddRange(l, 3, 252, 3);
    return true;
  }
  bool Second(List* l) const override {
    l->push_back(2);
    AddRange(l, 4, 253, 3);
    l->push_back(255);
    return true;
  }
  bool Third(List* l) const override {
    AddRange(l, 5, 254, 3);
    l->insert(l->end(), {256, 257});
    return true;
  }
};

// Works in adjacent pages: (0, 4, 10), (1, 5, 11), (2, 8, 16). 256 is not a multiple of 3, so the
// lists have 86, 86 and 84 entries, and the groups of 246 and 247 have no third page.
class PairType8 final : public GeneratedRule {
 public:
  PairType8() : GeneratedRule(3, 256) {}
  bool First(List* l) const override {
    l->assign({0, 1, 2, 3});
    AddPairs(l, 6, 246, 6);
    return true;
  }
  bool Second(List* l) const override {
    l->assign({4, 5});
    AddPairs(l, 8, 248, 6);
    l->insert(l->end(), {252, 253});
    return true;
  }
  bool Third(List* l) const override {
    AddPairs(l, 10, 250, 6);
    l->insert(l->end(), {254, 255});
    return true;
  }
};

// The first list of types 9 and 17: pages 0-5, then pairs every six pages up to `last`.
void AddSixPageGroupsFirst(List* l, int last) {
  AddRange(l, 0, 5);
  AddPairs(l, 8, last, 6);
}

// 384 pages: 0xFFFF marks the groups of the first six pages that have no partner.
class PairType9 final : public GeneratedRule {
 public:
  PairType9() : GeneratedRule(3, 384) {}
  bool First(List* l) const override {
    AddSixPageGroupsFirst(l, 380);
    return true;
  }
  bool Second(List* l) const override {
    // The placeholders leave pages 0 and 1 alone, so 2 groups with 6 and 12, and 4 with 10 and 18.
    // The lists have 132, 130 and 126 entries; the last groups lack partners without a placeholder
    // being written.
    l->assign({kNoPage, kNoPage, 6, 7});
    AddPairs(l, 10, 382, 6);
    return true;
  }
  bool Third(List* l) const override {
    l->assign({kNoPage, kNoPage});
    AddPairs(l, 12, 378, 6);
    return true;
  }
};

class PairType10 final : public GeneratedRule {
 public:
  PairType10() : GeneratedRule(2, 512) {}
  bool First(List* l) const override {
    AddWhere(l, 510, [](int p) { return p <= 3 || !Bit1(p); });
    // These two have bit 1 set, so the filter's pattern would leave them out. The lists end up
    // with 260 and 252 entries and need different capacities.
    l->insert(l->end(), {510, 511});
    return true;
  }
  bool Second(List* l) const override {
    AddWhere(l, 508, [](int p) { return p > 3 && Bit1(p); });
    return true;
  }
};

class PairType11 final : public GeneratedRule {
 public:
  PairType11() : GeneratedRule(2, 256) {}
  bool First(List* l) const override {
    AddWhere(l, 254, [](int p) { return p <= 3 || !Bit1(p); });
    l->insert(l->end(), {254, 255});
    return true;
  }
  bool Second(List* l) const override {
    AddWhere(l, 252, [](int p) { return p > 3 && Bit1(p); });
    return true;
  }
};

class PairType12 final : public GeneratedRule {
 public:
  PairType12() : GeneratedRule(2, 256) {}
  bool First(List* l) const override {
    l->push_back(0);
    AddRange(l, 1, 253, 2);
    return true;
  }
  bool Second(List* l) const override {
    AddRange(l, 2, 254, 2);
    l->push_back(255);
    return true;
  }
};

// Types with only a lower-page list: the first third of the block (rounded up).
class FirstThirdRule : public GeneratedRule {
 public:
  explicit FirstThirdRule(int pages) : GeneratedRule(3, pages) {}
  bool First(List* l) const override {
    // 192 pages give 64 entries; 256 and 258 both give 86, since 258 / 3 and 260 / 3 round down to
    // the same value.
    AddRange(l, 0, (pages_per_block() + 2) / 3 - 1);
    return true;
  }
};

class PairType13 final : public FirstThirdRule {
 public:
  PairType13() : FirstThirdRule(192) {}
};
class PairType14 final : public FirstThirdRule {
 public:
  PairType14() : FirstThirdRule(258) {}
};
class PairType16 final : public FirstThirdRule {
 public:
  PairType16() : FirstThirdRule(256) {}
};

// PairType1's pattern for 512 pages: 0 pairs with 4 and 507 with 511, 256 entries each.
class PairType15 final : public GeneratedRule {
 public:
  PairType15() : GeneratedRule(2, 512) {}
  bool First(List* l) const override {
    AddWhere(l, 508, [](int p) { return p < 4 || Bit1(p); });
    return true;
  }
  bool Second(List* l) const override {
    AddWhere(l, 510, [](int p) { return p >= 4 && !Bit1(p); });
    l->insert(l->end(), {510, 511});
    return true;
  }
};

// 768 pages: only the lower pages are listed; the second list is empty but not refused.
class PairType17 final : public GeneratedRule {
 public:
  PairType17() : GeneratedRule(3, 768) {}
  bool First(List* l) const override {
    AddSixPageGroupsFirst(l, 764);
    return true;
  }
  // True with nothing appended makes GetSecondList succeed with a count of 0, while the third list
  // is still refused.
  bool Second(List*) const override { return true; }
};

class PairType18 final : public GeneratedRule {
 public:
  PairType18() : GeneratedRule(2, 512) {}
  bool First(List* l) const override {
    AddWhere(l, 509, [](int p) { return p != 6 && !(p >= 9 && !Bit1(p)); });
    // 509 breaks the bit 1 pattern, so both scans stop before it and the last three pages are
    // placed by hand: 509 and 510 here, 511 in the second list.
    l->insert(l->end(), {509, 510});
    return true;
  }
  bool Second(List* l) const override {
    l->push_back(6);
    AddWhere(l, 509, [](int p) { return p >= 9 && !Bit1(p); });
    l->push_back(511);
    return true;
  }
};

// 0 pairs with 1, 2 with 4, 3 with 6 and finally 125 with 127.
class PairType19 final : public GeneratedRule {
 public:
  PairType19() : GeneratedRule(2, 128) {}
  bool First(List* l) const override {
    l->assign({0, 2});
    AddRange(l, 3, 125, 2);
    return true;
  }
  bool Second(List* l) const override {
    l->push_back(1);
    AddRange(l, 4, 126, 2);
    l->push_back(127);
    return true;
  }
};

class PairType129 final : public GeneratedRule {
 public:
  PairType129() : GeneratedRule(2, 256) {}
  bool First(List* l) const override {
    AddRange(l, 0, 254, 2);
    return true;
  }
};

// Even page p pairs with p + 1. The third list is refused although bits_per_cell() is 3, so a
// caller must test the getter's result rather than rely on the cell size.
class PairType255 final : public GeneratedRule {
 public:
  PairType255() : GeneratedRule(3, 256) {}
  bool First(List* l) const override {
    AddRange(l, 0, 254, 2);
    return true;
  }
  bool Second(List* l) const override {
    AddRange(l, 1, 255, 2);
    return true;
  }
};

template <typename Rule>
std::unique_ptr<CPagePairRule> Make() {
  return std::unique_ptr<CPagePairRule>(new (std::nothrow) Rule());
}

}  // namespace

// Has to accept the same numbers as the switch in MakePagePairRule: a type accepted here without a
// case there would make SetType return 1 with no rule.
bool IsPagePairType(int type) {
  return (type >= 1 && type <= 19) || type == 129 || type == 255;
}

std::unique_ptr<CPagePairRule> MakePagePairRule(int type) {
  switch (type) {
    case 1:
      return Make<PairType1>();
    case 2:
      return Make<PairType2>();
    case 3:
      return Make<PairType3>();
    case 4:
      return Make<PairType4>();
    case 5:
      return Make<PairType5>();
    case 6:
      return Make<PairType6>();
    case 7:
      return Make<PairType7>();
    case 8:
      return Make<PairType8>();
    case 9:
      return Make<PairType9>();
    case 10:
      return Make<PairType10>();
    case 11:
      return Make<PairType11>();
    case 12:
      return Make<PairType12>();
    case 13:
      return Make<PairType13>();
    case 14:
      return Make<PairType14>();
    case 15:
      return Make<PairType15>();
    case 16:
      return Make<PairType16>();
    case 17:
      return Make<PairType17>();
    case 18:
      return Make<PairType18>();
    case 19:
      return Make<PairType19>();
    case 129:
      return Make<PairType129>();
    case 255:
      return Make<PairType255>();
    default:
      return nullptr;
  }
}

int CPagePairTable::SetType(int type) {
  // Dropping the old rule before the type check means a refused type leaves none behind; pointers
  // obtained earlier from rule() become invalid.
  rule_.reset();
  if (!IsPagePairType(type)) return 0;
  rule_ = MakePagePairRule(type);
  return 1;
}

}  // namespace sorting
