/*
 * Gives the pairing rules a function interface over a heap-allocated holder, which the caller owns
 * from PagePairCreate until PagePairDestroy. The getters check both holder and rule before
 * forwarding, because a holder can exist without a rule.
 */
#include "pairing/page_pair_functions.h"

#include <memory>
#include <new>

namespace sorting {

CPagePairTable* PagePairCreate(int type) {
  std::unique_ptr<CPagePairTable> holder(new (std::nothrow) CPagePairTable());
  if (holder == nullptr) return nullptr;
  // The result is ignored: an unknown type still yields a holder, and the getters then answer 0.
  holder->SetType(type);
  return holder.release();
}

int PagePairDestroy(CPagePairTable* holder) {
  if (holder == nullptr) return 0;
  // The local pointer takes ownership and deletes the holder on return.
  std::unique_ptr<CPagePairTable> owned(holder);
  return 1;
}

int PagePairBitsPerCell(CPagePairTable* holder) {
  if (holder == nullptr || holder->rule() == nullptr) return 0;
  return holder->rule()->bits_per_cell();
}

int PagePairGetFirstList(CPagePairTable* holder, uint16_t* list, int capacity, int* count) {
  if (holder == nullptr || holder->rule() == nullptr) return 0;
  return holder->rule()->GetFirstList(list, capacity, count);
}

int PagePairGetSecondList(CPagePairTable* holder, uint16_t* list, int capacity, int* count) {
  if (holder == nullptr || holder->rule() == nullptr) return 0;
  return holder->rule()->GetSecondList(list, capacity, count);
}

int PagePairGetThirdList(CPagePairTable* holder, uint16_t* list, int capacity, int* count) {
  if (holder == nullptr || holder->rule() == nullptr) return 0;
  return holder->rule()->GetThirdList(list, capacity, count);
}

}  // namespace sorting
