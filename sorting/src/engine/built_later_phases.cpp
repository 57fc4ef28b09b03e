#include "engine/built_later_phases.h"

#include "engine/sorting_engine.h"
#include "readcompare/read_compare.h"

namespace sorting {

uint32_t BuiltLaterPhases::ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                                       uint32_t* capacity) {
  if (request.quick) return ReadCompareUnit(engine_, request, unit, capacity, CompareQuickBlocks);
  return ReadCompareUnit(engine_, request, unit, capacity);
}

uint32_t BuiltLaterPhases::WriteTables(const SortingSettings& settings,
                                       std::vector<UnitTable>* units) {
  (void)settings;
  (void)units;
  // The initial bad-block table writer joins here once it is built.
  return SORTING_ERROR_PHASE_NOT_AVAILABLE;
}

}  // namespace sorting
