// Stands in for the quick read compare's block pass until the write modes provide it.
#include "engine/sorting_engine.h"
#include "readcompare/read_compare.h"

namespace sorting {

uint32_t CompareQuickBlocks(ReadCompareSession& session) {
  (void)session;
  return SORTING_ERROR_PHASE_NOT_AVAILABLE;
}

}  // namespace sorting
