#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/later_phases.h"

namespace sorting {

class CSortingEngine;

// One unit's read compare while its blocks are being compared: the sorting log objects are
// open and take every result page handed to them.
class ReadCompareSession {
 public:
  virtual ~ReadCompareSession() = default;
  virtual CSortingEngine& engine() = 0;
  virtual const ReadCompareRequest& request() const = 0;
  // Blocks per read-compare operation the sorting log takes (0 in split-page mode).
  virtual uint32_t support_length() const = 0;
  virtual bool split_page() const = 0;
  // Compares `count` blocks from `first` (counted from the unit's blockBase) in one operation,
  // or block `first` in two half-block passes in split-page mode, and hands the result pages to
  // the log objects. 0 or the SortingErrorCode of the failure (9, 10, 2, ...).
  virtual uint32_t CompareBlocks(uint32_t first, uint32_t count) = 0;
  // Erases `count` blocks from `first` (counted from blockBase), without a start report.
  virtual uint32_t EraseBlocks(uint32_t first, uint32_t count) = 0;
};

// Which blocks of the unit a read compare covers, and in which operations. 0 or an error code.
using CompareBlocksPass = std::function<uint32_t(ReadCompareSession&)>;

// The normal read compare's blocks: the unit in two halves in steps of the support length, each
// half erased after it at every level but 6.
uint32_t CompareUnitInHalves(ReadCompareSession& session);

// The quick read compare's blocks (the run's block list). Provided by the write modes; its stand
// in refuses with SORTING_ERROR_PHASE_NOT_AVAILABLE.
uint32_t CompareQuickBlocks(ReadCompareSession& session);

// The read compare of one die of the selected unit: builds the log objects, compares the blocks
// `pass` chooses (CompareUnitInHalves when empty), runs the analysis under the sorting-log
// semaphore and keeps the result: in `*unit` (and `*capacity` grows by its usable sectors), or,
// in the SLC pass of the reliable mode (modeBits bit 3), in the engine's SLC lists (`unit` may
// then be null). A unit left with 32 or fewer good blocks and no SLC alternative is taken out of
// the engine's unit set. 0 or the SortingErrorCode of the failure.
uint32_t ReadCompareUnit(CSortingEngine& engine, const ReadCompareRequest& request, UnitTable* unit,
                         uint32_t* capacity, const CompareBlocksPass& pass = {});

// Hands the defect list of one unit (block numbers, in any order, repeats allowed) to the sorting
// log library as a block-mode bitmap, runs the analysis under the sorting-log semaphore and keeps
// the result record in `*unit`. 0 or the SortingErrorCode of the failure.
uint32_t HandDefectListToLog(CSortingEngine& engine, int channel, int bank, int die,
                             const std::vector<uint16_t>& defects, UnitTable* unit);

}  // namespace sorting
