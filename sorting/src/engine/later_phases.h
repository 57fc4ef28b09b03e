#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorting_api.h"

namespace sorting {

// One unit's entry in the run's unit lists (the unit list, the 1-page and the 2-page SLC lists):
// the analysis result record of the unit once the read compare or the defect scan built it,
// empty until then and for units outside the unit set. The record begins with the unit's IDBT
// header page (idbt::kPageBytes, big-endian words) and is at least that long once built; a full
// analysis record is VOR_RESULT_RECORD_BYTES(table blocks, pages per block) bytes.
struct UnitTable {
  std::vector<uint8_t> record;
  // Taken from the record when it is kept: bytes 235-238 (little-endian) and 239-240.
  uint32_t value_a = 0;
  uint16_t value_b = 0;

  bool built() const { return record.size() >= kIdbtPageBytes; }
  // The IDBT header page at the head of the record; null when the unit has none.
  const uint8_t* page() const { return built() ? record.data() : nullptr; }
  uint8_t* page() { return built() ? record.data() : nullptr; }

  static constexpr size_t kIdbtPageBytes = 4096;
};

// The fields of a kept entry beyond its record: bytes 235-238 and 239-240 of the record.
inline constexpr size_t kUnitValueAOffset = 235;
inline constexpr size_t kUnitValueBOffset = 239;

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
  // Fills `unit->record` (the unit's kept result; in the SLC pass of the reliable mode the
  // records go to the engine's SLC lists instead) and adds the unit's usable sectors to
  // `*capacity`. A unit left with 32 or fewer good blocks is taken out of the unit set.
  virtual uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                               uint32_t* capacity) = 0;
  virtual uint32_t WriteTables(const SortingSettings& settings, std::vector<UnitTable>* units) = 0;
};

// Both phases refuse with SORTING_ERROR_PHASE_NOT_AVAILABLE (engines built without them).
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
