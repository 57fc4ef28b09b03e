#pragma once

#include <cstdint>
#include <vector>

#include "sorting_api.h"

namespace sorting {

// One unit's place in the run: its initial bad-block table page (4,096 bytes) once the read
// compare built it, empty until then (and for units outside the unit set).
struct UnitTable {
  std::vector<uint8_t> page;
};

// What the read compare of one die of the selected unit works on.
struct ReadCompareRequest {
  int channel = 0;
  int bank = 0;
  int die = 0;
  uint16_t block_base = 0;
  uint32_t table_blocks = 0;
  bool quick = false;  // the quick read compare over the run's block list
  const std::vector<uint16_t>* block_list = nullptr;
  const SortingSettings* settings = nullptr;  // the engine's copy
};

// The phases of a run that other parts of the engine provide: the read compare with its table
// building, and the writing of the tables. Each returns 0 or the SortingErrorCode of its failure.
class LaterPhases {
 public:
  virtual ~LaterPhases() = default;
  virtual const char* name() const = 0;
  // Fills `unit->page` and adds the unit's usable sectors to `*capacity`.
  virtual uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                               uint32_t* capacity) = 0;
  virtual uint32_t WriteTables(const SortingSettings& settings, std::vector<UnitTable>* units) = 0;
};

// This build has neither: both refuse with SORTING_ERROR_PHASE_NOT_AVAILABLE.
class UnavailableLaterPhases final : public LaterPhases {
 public:
  const char* name() const override { return "none"; }
  uint32_t ReadCompare(const ReadCompareRequest&, UnitTable*, uint32_t*) override {
    return SORTING_ERROR_PHASE_NOT_AVAILABLE;
  }
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>*) override {
    return SORTING_ERROR_PHASE_NOT_AVAILABLE;
  }
};

}  // namespace sorting
