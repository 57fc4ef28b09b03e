/*
 * Drives the read compare of a unit and hands ready-made defect lists to the log.
 * CompareUnitInHalves decides the block order and calls back into the session for each operation,
 * while the two entry points build a UnitAnalysis for one request and return its error code.
 */
#include "readcompare/read_compare.h"

#include <algorithm>

#include "engine/sorting_engine.h"
#include "readcompare/unit_analysis.h"

namespace sorting {

uint32_t CompareUnitInHalves(ReadCompareSession& session) {
  const ReadCompareRequest& request = session.request();
  const uint32_t blocks = request.table_blocks;
  const uint32_t half = blocks / 2;
  // Split-page mode takes one block at a time.
  const uint32_t step = session.split_page() ? 1 : session.support_length();
  // A step of 0 would never advance the loop below.
  if (step == 0) return SORTING_ERROR_SORTING_LOG;
  // A request without settings is erased as well.
  const bool erase = request.settings == nullptr ||
                     request.settings->sortingLevel != SORTING_LEVEL_SCAN_INITIAL_DEFECT;
  for (int h = 0; h < 2; ++h) {
    const uint32_t begin = h == 0 ? 0 : half;
    const uint32_t end = h == 0 ? half : blocks;
    for (uint32_t first = begin; first < end; first += step) {
      // The last operation of a half is shortened to fit: 500 blocks in steps of 64 end with one
      // of 52.
      const uint32_t error = session.CompareBlocks(first, std::min(step, end - first));
      if (error != SORTING_ERROR_NONE) return error;
    }
    // An odd block count leaves the last block in the second half: erase it with that half.
    if (erase) {
      // Runs only after the whole half compared without error, since erasing destroys the data
      // being compared.
      const uint32_t error = session.EraseBlocks(begin, end - begin);
      if (error != SORTING_ERROR_NONE) return error;
    }
  }
  return SORTING_ERROR_NONE;
}

uint32_t ReadCompareUnit(CSortingEngine& engine, const ReadCompareRequest& request, UnitTable* unit,
                         uint32_t* capacity, const CompareBlocksPass& pass) {
  (void)capacity;  // the table writer counts the capacity of the kept records
  UnitAnalysis analysis(engine, request);
  return analysis.ReadCompare(unit, pass);
}

uint32_t HandDefectListToLog(CSortingEngine& engine, int channel, int bank, int die,
                             const std::vector<uint16_t>& defects, UnitTable* unit) {
  ReadCompareRequest request;
  request.channel = channel;
  request.bank = bank;
  request.die = die;
  request.table_blocks = engine.table_blocks();
  request.settings = &engine.settings_copy();
  UnitAnalysis analysis(engine, request);
  return analysis.HandDefects(defects, unit);
}

}  // namespace sorting
