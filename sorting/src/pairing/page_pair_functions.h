#pragma once

#include <cstdint>

#include "pairing/page_pair_rule.h"

// The pairing rules as plain functions over a holder, for the parts of the engine that keep a
// holder pointer. Every function returns 0 for a null holder.
namespace sorting {

// A new holder with SetType(type) applied; the holder exists (without a rule) for an unknown
// type. 0 when memory runs out. Freed by PagePairDestroy.
CPagePairTable* PagePairCreate(int type);
// Frees the holder and its rule; 1.
int PagePairDestroy(CPagePairTable* holder);
// 2 or 3; 0 without a rule.
int PagePairBitsPerCell(CPagePairTable* holder);
// The rule's lists (CPagePairRule conventions); 0 without a rule.
int PagePairGetFirstList(CPagePairTable* holder, uint16_t* list, int capacity, int* count);
int PagePairGetSecondList(CPagePairTable* holder, uint16_t* list, int capacity, int* count);
int PagePairGetThirdList(CPagePairTable* holder, uint16_t* list, int capacity, int* count);

}  // namespace sorting
