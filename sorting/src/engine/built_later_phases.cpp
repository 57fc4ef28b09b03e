/*
 * Forwards both phases to functions working on the engine held by reference, which must outlive
 * this object, and returns their codes unchanged.
 */
#include "engine/built_later_phases.h"

#include "engine/sorting_engine.h"
#include "idbtwrite/idbt_writer.h"
#include "readcompare/read_compare.h"

namespace sorting {

uint32_t BuiltLaterPhases::ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                                       uint32_t* capacity) {
  // A quick request differs just in passing CompareQuickBlocks as the last argument.
  if (request.quick) return ReadCompareUnit(engine_, request, unit, capacity, CompareQuickBlocks);
  return ReadCompareUnit(engine_, request, unit, capacity);
}

uint32_t BuiltLaterPhases::WriteTables(const SortingSettings& settings,
                                       std::vector<UnitTable>* units) {
  return WriteInitialBadBlockTables(engine_, settings, units);
}

}  // namespace sorting
